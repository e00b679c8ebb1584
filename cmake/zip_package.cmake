# What the release's zips share, so that one commit gives the same bytes
# wherever and whenever it is packaged: one time for every entry, fixed
# permissions, SHA256SUMS of the files, sorted entries, no owner ids or
# extra time fields, times written in UTC.

# The packages' time: SOURCE_DATE_EPOCH; else the commit's time; else
# 1980-01-01, the first time a zip entry can hold. WHO names the caller in
# the error.
function(zk_rev_package_time out_var source_dir who)
    set(first_zip_time 315532800)
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
        set(epoch $ENV{SOURCE_DATE_EPOCH})
    else()
        execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_failed ERROR_QUIET)
        if(git_failed OR NOT epoch)
            set(epoch ${first_zip_time})
        endif()
    endif()
    if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS first_zip_time)
        message(FATAL_ERROR "${who}: SOURCE_DATE_EPOCH '${epoch}' is not a time from 1980 on, in seconds")
    endif()
    set(${out_var} ${epoch} PARENT_SCOPE)
endfunction()

# Writes TOP/SHA256SUMS for the files under TOP, then zips everything under
# STAGE into PARTIAL (a fresh file: zip adds to one that exists), the
# entries at EPOCH, listed in ENTRIES_FILE. Programs (.dll, .exe) are
# executable, the rest read-only for all but the owner.
function(zk_rev_zip_stage stage top epoch entries_file partial)
    find_program(ZIP zip REQUIRED)
    # GLOB_RECURSE lists in lexicographic order, the order of the sums and
    # of the zip's entries.
    file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE ${top} ${top}/*)
    set(sums "")
    foreach(file IN LISTS shipped)
        file(SHA256 ${top}/${file} hash)
        string(APPEND sums "${hash}  ${file}\n")
    endforeach()
    file(WRITE ${top}/SHA256SUMS "${sums}")

    file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "\\.(dll|exe)$")
            file(CHMOD ${stage}/${entry} FILE_PERMISSIONS
                OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        else()
            file(CHMOD ${stage}/${entry} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
    endforeach()
    execute_process(COMMAND touch -d @${epoch} ${entries} WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE ";" "\n" entry_lines "${entries}")
    file(WRITE ${entries_file} "${entry_lines}\n")

    # -X: no owner ids or extra times; -D: no folder entries, whose times
    # and modes would be one more thing to pin.
    file(REMOVE ${partial})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q -9 ${partial} -@
        INPUT_FILE ${entries_file}
        WORKING_DIRECTORY ${stage}
        COMMAND_ERROR_IS_FATAL ANY)
endfunction()
