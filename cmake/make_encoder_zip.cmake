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

include(${CMAKE_CURRENT_LIST_DIR}/zip_package.cmake)
zk_rev_package_time(epoch ${SOURCE_DIR} make_encoder_zip)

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

set(partial ${OUTPUT_DIR}/${name}.zip.partial)
zk_rev_zip_stage(${stage} ${top} ${epoch} ${OUTPUT_DIR}/hevc-encoder-entries.txt ${partial})
file(COPY_FILE ${top}/${NOTICE_SBOM_NAME}.spdx.json ${OUTPUT_DIR}/${name}.spdx.json)
file(RENAME ${partial} ${OUTPUT_DIR}/${name}.zip)
