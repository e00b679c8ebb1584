# Stages one build's shipped files with `cmake --install` and zips them so
# that one commit gives the same bytes wherever and whenever it is packaged:
# entries in sorted order, all with one time (SOURCE_DATE_EPOCH; else the
# commit's time; else 1980-01-01, the first time a zip entry can hold), fixed
# permissions, no owner ids or extra time fields, times written in UTC.
# Besides the files, the package holds SHA256SUMS for them.
#
# The notices, THIRD_PARTY.txt and the bill of materials are written into
# the staging folder too (release_notices.cmake); the bill of materials also
# lands beside the zip as PACKAGE_NAME.spdx.json.
#
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPACKAGE_NAME=... -DOUTPUT_DIR=...
#       -DPROJECT_VERSION=... -DTHIRD_PARTY_SOURCES=... -DLINKED_LIBRARIES=...
#       -P make_release_zip.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required BUILD_DIR SOURCE_DIR PACKAGE_NAME OUTPUT_DIR PROJECT_VERSION THIRD_PARTY_SOURCES LINKED_LIBRARIES)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "make_release_zip: ${required} is not set")
    endif()
endforeach()

set(first_zip_time 315532800)
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_failed ERROR_QUIET)
    if(git_failed OR NOT epoch)
        set(epoch ${first_zip_time})
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS first_zip_time)
    message(FATAL_ERROR "make_release_zip: SOURCE_DATE_EPOCH '${epoch}' is not a time from 1980 on, in seconds")
endif()

find_program(ZIP zip REQUIRED)
set(stage ${OUTPUT_DIR}/stage)
set(top ${stage}/${PACKAGE_NAME})
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${top}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(PATCHES_DIR ${SOURCE_DIR}/third_party/patches)
include(${CMAKE_CURRENT_LIST_DIR}/release_notices.cmake)
zk_rev_write_notices(${top})

# GLOB_RECURSE lists in lexicographic order, the order of the sums and of
# the zip's entries.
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
file(WRITE ${OUTPUT_DIR}/entries.txt "${entry_lines}\n")

# zip adds to an archive that exists, so it writes a fresh one beside the
# result, which is replaced only when complete. -X: no owner ids or extra
# times; -D: no folder entries, whose times and modes would be one more
# thing to pin.
set(partial ${OUTPUT_DIR}/${PACKAGE_NAME}.zip.partial)
file(REMOVE ${partial})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q -9 ${partial} -@
    INPUT_FILE ${OUTPUT_DIR}/entries.txt
    WORKING_DIRECTORY ${stage}
    COMMAND_ERROR_IS_FATAL ANY)
file(GLOB stale ${OUTPUT_DIR}/*.zip ${OUTPUT_DIR}/*.spdx.json)
if(stale)
    file(REMOVE ${stale})
endif()
file(COPY_FILE ${top}/ZK_REV.spdx.json ${OUTPUT_DIR}/${PACKAGE_NAME}.spdx.json)
file(RENAME ${partial} ${OUTPUT_DIR}/${PACKAGE_NAME}.zip)
