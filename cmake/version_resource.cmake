# Version resources and PE image versions for the shipped binaries, all taken
# from the project version, so that Explorer, installers and hosts see the
# same number as the release packages' names.

set(ZK_REV_VERSION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_info.rc.in)

# The resource is compiled in an object library of its own: windres would
# read the C++ targets' compile options (-O2 is an output format to it).
function(zk_rev_add_version_resource target)
    cmake_parse_arguments(ARG "" "DESCRIPTION;FILE_TYPE;ORIGINAL_FILENAME" "" ${ARGN})
    foreach(part MAJOR MINOR PATCH TWEAK)
        set(${part} ${PROJECT_VERSION_${part}})
        if("${${part}}" STREQUAL "")
            set(${part} 0)
        endif()
    endforeach()
    set(ZK_REV_VERSION_COMMAS "${MAJOR},${MINOR},${PATCH},${TWEAK}")
    set(ZK_REV_FILE_TYPE ${ARG_FILE_TYPE})
    set(ZK_REV_ORIGINAL_FILENAME ${ARG_ORIGINAL_FILENAME})
    # A resource script writes a quote inside a string as two quotes.
    string(REPLACE "\"" "\"\"" ZK_REV_RC_DESCRIPTION "${ARG_DESCRIPTION}")

    set(rc ${CMAKE_BINARY_DIR}/version_info/${target}.rc)
    configure_file(${ZK_REV_VERSION_TEMPLATE} ${rc} @ONLY)
    add_library(${target}_version_info OBJECT ${rc})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version_info>)
    # The PE header's image version. CMake's mingw link rules put their own
    # (from the VERSION property, 0.0 when unset) after the link options but
    # before the libraries, so the flag goes with the libraries to come last.
    # VERSION itself would do for the DLL, but on a Linux build machine it
    # renames an executable to name-version behind a symlink.
    target_link_libraries(${target} PRIVATE
        -Wl,--major-image-version,${MAJOR},--minor-image-version,${MINOR})
endfunction()

zk_rev_add_version_resource(ZK_REV
    DESCRIPTION "\"Reverse\" channel-inversion filter plug-in"
    FILE_TYPE VFT_DLL
    ORIGINAL_FILENAME ZK_REV.dll)
zk_rev_add_version_resource(filterhost
    DESCRIPTION "ZK_REV reference host: applies filter plug-ins to image files"
    FILE_TYPE VFT_APP
    ORIGINAL_FILENAME filterhost.exe)
# filterhost --version prints the same number.
target_compile_definitions(filterhost PRIVATE ZK_REV_VERSION="${PROJECT_VERSION}")
