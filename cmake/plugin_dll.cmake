# ZK_REV.dll: no C runtime, its own entry point, exports fixed by the .def.

set(ZK_REV_FREESTANDING_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # Plain 32-bit x86 code for any CPU (the vector kernels ask for more
    # themselves, behind a CPU check), and no stack alignment assumed beyond
    # the 4 bytes that 32-bit Windows callers guarantee. 32-bit Windows
    # unwinds through handler records on the stack, not through tables, so
    # none are emitted.
    list(APPEND ZK_REV_FREESTANDING_FLAGS -march=i686 -mtune=generic -mincoming-stack-boundary=2
         -fno-asynchronous-unwind-tables)
    set(ZK_REV_ENTRY_SYMBOL __DllMainCRTStartup@12)
    # The DLL installs no exception handler of its own: say so, so that the
    # loader refuses any that a stray frame might claim.
    set(ZK_REV_ARCH_LINK_OPTIONS -Wl,--no-seh)
else()
    # x64 Windows walks every non-leaf frame through the exception
    # directory (.pdata/.xdata): without it a host's exception handling,
    # crash dumps and debuggers cannot unwind through FilterProc, and an
    # exception from a host's row routine restores the host's registers
    # wrongly. The tables are data only: no runtime, no import.
    list(APPEND ZK_REV_FREESTANDING_FLAGS -fasynchronous-unwind-tables)
    set(ZK_REV_ENTRY_SYMBOL _DllMainCRTStartup)
    set(ZK_REV_ARCH_LINK_OPTIONS -Wl,--high-entropy-va)
endif()

add_library(zk_rev_core OBJECT ${ZK_REV_CORE_SOURCES})
target_include_directories(zk_rev_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(zk_rev_core PRIVATE ${ZK_REV_FREESTANDING_FLAGS} -Wall -Wextra -Werror)

# The .def is written for 32-bit, binding each name to its stdcall symbol;
# x64 has no decoration, so that binding is dropped there.
set(ZK_REV_DEF ${PROJECT_SOURCE_DIR}/plugin/zk_rev.def)
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    file(READ ${ZK_REV_DEF} zk_rev_def_text)
    string(REGEX REPLACE "=[A-Za-z_]+@[0-9]+" "" zk_rev_def_text "${zk_rev_def_text}")
    set(ZK_REV_DEF ${CMAKE_BINARY_DIR}/zk_rev.def)
    file(CONFIGURE OUTPUT ${ZK_REV_DEF} CONTENT "${zk_rev_def_text}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/zk_rev.def)
endif()

add_library(ZK_REV SHARED
    $<TARGET_OBJECTS:zk_rev_core>
    plugin/entry_point.cpp
    dialog/center_window.cpp
    dialog/channel_dialog.cpp
    dialog/filter_option.cpp
    dialog/revdlg.rc
    ${ZK_REV_DEF})
target_include_directories(ZK_REV PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(ZK_REV PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${ZK_REV_FREESTANDING_FLAGS} -Wall -Wextra -Werror>)
set_target_properties(ZK_REV PROPERTIES PREFIX "" OUTPUT_NAME ZK_REV SUFFIX ".dll")
target_link_options(ZK_REV PRIVATE
    -nostdlib -s
    -Wl,-e,${ZK_REV_ENTRY_SYMBOL}
    -Wl,--fatal-warnings
    -Wl,--no-insert-timestamp
    -Wl,--dynamicbase,--nxcompat
    ${ZK_REV_ARCH_LINK_OPTIONS})
# Only the platform's own DLLs; libgcc supplies nothing but compiler helpers
# (64-bit division on i686), and the import-table test sees to it that no
# runtime call slips in through it.
target_link_libraries(ZK_REV PRIVATE kernel32 user32 gcc)
