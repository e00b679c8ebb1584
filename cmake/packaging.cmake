# The release package of this build: build/<preset>/package/
# ZK_REV-<version>-<win32|win64>.zip, made by the release_package target
# (scripts/package.sh makes both and their checksums in dist/). The install
# rules below are the one list of what ships.
#
# Not CPack: its ZIP generator in CMake 3.25 writes entries in the order the
# file system lists the staging folder (ext4 and tmpfs differ) and records
# the builder's user and group ids, so two builds of one commit need not give
# the same bytes. The package is staged with `cmake --install` and zipped
# by cmake/make_release_zip.cmake instead.

set(ZK_REV_PACKAGE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${ZK_REV_WINE_ARCH})
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(ZK_REV_PACKAGE_BITS 32)
else()
    set(ZK_REV_PACKAGE_BITS 64)
endif()

# Folders made by the install get fixed permissions, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Windows line ends: the README is read in Notepad.
set(ZK_REV_PACKAGE_README ${CMAKE_BINARY_DIR}/package/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${ZK_REV_PACKAGE_README} @ONLY NEWLINE_STYLE CRLF)

# What filterhost links, whose notices ship (licenses/, THIRD_PARTY.txt and
# the bill of materials, written as the zip is made), and the libraries of
# it that are DLLs, which go beside it.
include(${CMAKE_CURRENT_LIST_DIR}/third_party_notices.cmake)
install(PROGRAMS $<TARGET_FILE:ZK_REV> $<TARGET_FILE:filterhost> DESTINATION .)
foreach(library IN LISTS ZK_REV_SHIPPED_LIBRARIES)
    install(PROGRAMS $<TARGET_FILE:${library}> DESTINATION .)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/plugin/zk_rev.h ${ZK_REV_PACKAGE_README} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/ABI.md DESTINATION docs)


add_custom_target(release_package
    COMMAND ${CMAKE_COMMAND}
        -DBUILD_DIR=${CMAKE_BINARY_DIR}
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DPACKAGE_NAME=${ZK_REV_PACKAGE_NAME}
        -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/package
        -DPROJECT_VERSION=${PROJECT_VERSION}
        -DTHIRD_PARTY_SOURCES=${ZK_REV_THIRD_PARTY_SOURCES}
        -DLINKED_LIBRARIES=${ZK_REV_LINKED_LIBRARIES}
        -P ${PROJECT_SOURCE_DIR}/cmake/make_release_zip.cmake
    COMMENT "Packaging ${ZK_REV_PACKAGE_NAME}.zip"
    VERBATIM)
add_dependencies(release_package ZK_REV filterhost)

# --- The HEVC encoder's package, build/<preset>/package-hevc-encoder/
# ZK_REV-<version>-<win32|win64>-hevc-encoder.zip, made by the
# hevc_encoder_package target (cmake/make_encoder_zip.cmake): the x265
# plug-in, which the release above leaves out, and its notices. Its
# libraries: x265 and the compiler's runtime, linked in, and libheif's x265
# back end, compiled in (it calls libheif.dll, which the release holds).
if(TARGET zk_heif_x265)
    set(zk_rev_encoder_lines "")
    foreach(library zk_x265 zk_heif zk_mingw_runtime)
        get_target_property(package ${library} ZK_REV_SOURCE_PACKAGE)
        get_target_property(spdx ${library} ZK_REV_SPDX_LICENSE)
        get_target_property(files ${library} ZK_REV_LICENSE_FILES)
        string(REPLACE ";" "," files "${files}")
        list(APPEND zk_rev_encoder_lines "${package}|${spdx}|${files}|-")
    endforeach()
    list(SORT zk_rev_encoder_lines)
    string(REPLACE ";" "\n" zk_rev_encoder_text "${zk_rev_encoder_lines}")
    set(ZK_REV_ENCODER_LIBRARIES ${CMAKE_BINARY_DIR}/package-hevc-encoder/encoder_libraries.txt)
    file(WRITE ${ZK_REV_ENCODER_LIBRARIES} "${zk_rev_encoder_text}\n")
    set(NOTICE_SBOM_NAME ZK_REV-hevc-encoder)
    set(ZK_REV_ENCODER_README ${CMAKE_BINARY_DIR}/package-hevc-encoder/README.txt)
    set(PACKAGE_NAME ${ZK_REV_PACKAGE_NAME})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/hevc-encoder-README.txt.in ${ZK_REV_ENCODER_README} @ONLY
        NEWLINE_STYLE CRLF)
    add_custom_target(hevc_encoder_package
        COMMAND ${CMAKE_COMMAND}
            -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DPACKAGE_NAME=${ZK_REV_PACKAGE_NAME}
            -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/package-hevc-encoder
            -DPROJECT_VERSION=${PROJECT_VERSION}
            -DTHIRD_PARTY_SOURCES=${ZK_REV_THIRD_PARTY_SOURCES}
            -DENCODER_LIBRARIES=${ZK_REV_ENCODER_LIBRARIES}
            -DPLUGIN=$<TARGET_FILE:zk_heif_x265>
            -DREADME=${ZK_REV_ENCODER_README}
            -P ${PROJECT_SOURCE_DIR}/cmake/make_encoder_zip.cmake
        COMMENT "Packaging ${ZK_REV_PACKAGE_NAME}-hevc-encoder.zip"
        VERBATIM)
    add_dependencies(hevc_encoder_package zk_heif_x265)
endif()
