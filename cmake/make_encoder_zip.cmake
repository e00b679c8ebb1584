# The HEVC encoder's own package, PACKAGE_NAME-hevc-encoder.zip: the x265
# plug-in DLL in PACKAGE_NAME/heif-plugins/, so that the zip unpacks into
# the release's own folder, with its notices, its THIRD_PARTY.txt and bill
# of materials (release_notices.cmake, from ENCODER_LIBRARIES, one library
# a line as linked_libraries.txt), a README and SHA256SUMS, all in
# heif-plugins/. Zipped as make_release_zip.cmake zips the release: sorted
# entries, one time, fixed permissions, no owner ids.
#
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPACKAGE_NAME=... -DOUTPUT_DIR=...
#       -DPROJECT_VERSION=... -DTHIRD_PARTY_SOURCES=... -DENCODER_LIBRARIES=...
#       -DPLUGIN=... -DREADME=... -P make_encoder_zip.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required BUILD_DIR SOURCE_DIR PACKAGE_NAME OUTPUT_DIR PROJECT_VERSION THIRD_PARTY_SOURCES
        ENCODER_LIBRARIES PLUGIN README)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "make_encoder_zip: ${required} is not set")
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
    message(FATAL_ERROR "make_encoder_zip: SOURCE_DATE_EPOCH '${epoch}' is not a time from 1980 on, in seconds")
endif()

find_program(ZIP zip REQUIRED)
set(name ${PACKAGE_NAME}-hevc-encoder)
set(stage ${OUTPUT_DIR}/stage-hevc-encoder)
set(top ${stage}/${PACKAGE_NAME}/heif-plugins)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${top})
file(COPY_FILE ${PLUGIN} ${top}/heif-x265.dll)
file(COPY_FILE ${README} ${top}/README.txt)
file(COPY_FILE ${THIRD_PARTY_SOURCES}/x265/COPYING ${top}/COPYING)
file(COPY_FILE ${THIRD_PARTY_SOURCES}/x265/debian/copyright ${top}/NOTICE-x265.txt)

set(PATCHES_DIR ${SOURCE_DIR}/third_party/patches)
set(LINKED_LIBRARIES ${ENCODER_LIBRARIES})
set(NOTICE_FOR heif-x265.dll)
set(NOTICE_SBOM_NAME ZK_REV-hevc-encoder)
set(NOTICE_SBOM_LICENCE GPL-3.0-or-later)
set(NOTICE_PACKAGE_NAME ${name})
include(${CMAKE_CURRENT_LIST_DIR}/release_notices.cmake)
zk_rev_write_notices(${top})

file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE ${top} ${top}/*)
set(sums "")
foreach(file IN LISTS shipped)
    file(SHA256 ${top}/${file} hash)
    string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${top}/SHA256SUMS "${sums}")

file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
foreach(entry IN LISTS entries)
    if(entry MATCHES "\\.dll$")
        file(CHMOD ${stage}/${entry} FILE_PERMISSIONS
            OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD ${stage}/${entry} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
execute_process(COMMAND touch -d @${epoch} ${entries} WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE ";" "\n" entry_lines "${entries}")
file(WRITE ${OUTPUT_DIR}/hevc-encoder-entries.txt "${entry_lines}\n")

set(partial ${OUTPUT_DIR}/${name}.zip.partial)
file(REMOVE ${partial})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q -9 ${partial} -@
    INPUT_FILE ${OUTPUT_DIR}/hevc-encoder-entries.txt
    WORKING_DIRECTORY ${stage}
    COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${top}/${NOTICE_SBOM_NAME}.spdx.json ${OUTPUT_DIR}/${name}.spdx.json)
file(RENAME ${partial} ${OUTPUT_DIR}/${name}.zip)
