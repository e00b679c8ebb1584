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

include(${CMAKE_CURRENT_LIST_DIR}/zip_package.cmake)
zk_rev_package_time(epoch ${SOURCE_DIR} make_release_zip)

set(stage ${OUTPUT_DIR}/stage)
set(top ${stage}/${PACKAGE_NAME})
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${top}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(PATCHES_DIR ${SOURCE_DIR}/third_party/patches)
include(${CMAKE_CURRENT_LIST_DIR}/release_notices.cmake)
zk_rev_write_notices(${top})

set(partial ${OUTPUT_DIR}/${PACKAGE_NAME}.zip.partial)
zk_rev_zip_stage(${stage} ${top} ${epoch} ${OUTPUT_DIR}/entries.txt ${partial})
file(GLOB stale ${OUTPUT_DIR}/*.zip ${OUTPUT_DIR}/*.spdx.json)
if(stale)
    file(REMOVE ${stale})
endif()
file(COPY_FILE ${top}/ZK_REV.spdx.json ${OUTPUT_DIR}/${PACKAGE_NAME}.spdx.json)
file(RENAME ${partial} ${OUTPUT_DIR}/${PACKAGE_NAME}.zip)
