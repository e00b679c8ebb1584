# The libraries a release carries, read from what filterhost links: every
# target of third_party/ reached through its link libraries, with the notice
# third_party/CMakeLists.txt gives it (zk_notice). The list goes to
# ${CMAKE_BINARY_DIR}/package/linked_libraries.txt, one library a line,
# "package|SPDX licence|licence files|DLL" (sorted by package; the DLL's
# file name for a library that ships as one beside filterhost.exe, "-" for
# one built into it), for
# make_release_zip.cmake, which takes the notices from the unpacked sources
# at build time, and for the package test. A linked library without a
# notice is a line "MISSING|target": the packaging then fails, naming it.

function(zk_rev_linked_third_party out_var target)
    set(seen "")
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending current)
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(links ${current} ${property})
            if(NOT links)
                continue()
            endif()
            foreach(link IN LISTS links)
                # A static library's private links show as $<LINK_ONLY:name>.
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
                if(TARGET ${link} AND NOT link IN_LIST seen)
                    list(APPEND seen ${link})
                    list(APPEND pending ${link})
                endif()
            endforeach()
        endforeach()
    endwhile()
    set(libraries "")
    foreach(link IN LISTS seen)
        # A library built or imported there, or a target that stands for one
        # (it has a notice), not a mere group of others.
        get_target_property(dir ${link} SOURCE_DIR)
        get_target_property(type ${link} TYPE)
        get_target_property(package ${link} ZK_REV_SOURCE_PACKAGE)
        if(package OR (dir STREQUAL "${PROJECT_SOURCE_DIR}/third_party" AND NOT type STREQUAL "INTERFACE_LIBRARY"))
            list(APPEND libraries ${link})
        endif()
    endforeach()
    set(${out_var} ${libraries} PARENT_SCOPE)
endfunction()

zk_rev_linked_third_party(zk_rev_linked filterhost)
set(zk_rev_linked_lines "")
foreach(library IN LISTS zk_rev_linked)
    get_target_property(package ${library} ZK_REV_SOURCE_PACKAGE)
    if(NOT package)
        list(APPEND zk_rev_linked_lines "MISSING|${library}")
        continue()
    endif()
    get_target_property(spdx ${library} ZK_REV_SPDX_LICENSE)
    get_target_property(files ${library} ZK_REV_LICENSE_FILES)
    string(REPLACE ";" "," files "${files}")
    get_target_property(type ${library} TYPE)
    set(dll -)
    if(type STREQUAL "SHARED_LIBRARY")
        set(dll $<TARGET_FILE_NAME:${library}>)
        list(APPEND ZK_REV_SHIPPED_LIBRARIES ${library})
    endif()
    list(APPEND zk_rev_linked_lines "${package}|${spdx}|${files}|${dll}")
endforeach()
list(SORT zk_rev_linked_lines)
string(REPLACE ";" "\n" zk_rev_linked_text "${zk_rev_linked_lines}")
set(ZK_REV_LINKED_LIBRARIES ${CMAKE_BINARY_DIR}/package/linked_libraries.txt)
# Generated, for the DLLs' file names.
file(GENERATE OUTPUT ${ZK_REV_LINKED_LIBRARIES} CONTENT "${zk_rev_linked_text}\n")
