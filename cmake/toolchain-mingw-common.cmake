# Shared by the mingw-w64 toolchain files, which set ZK_REV_MINGW_ARCH
# (i686 or x86_64) and ZK_REV_WINE_ARCH (win32 or win64) first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZK_REV_MINGW_ARCH})

set(ZK_REV_MINGW_TRIPLE ${ZK_REV_MINGW_ARCH}-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex.
set(CMAKE_C_COMPILER ${ZK_REV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZK_REV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZK_REV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${ZK_REV_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZK_REV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each target names the Windows libraries it imports; nothing by default.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

# Programs run under Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${ZK_REV_WINE_ARCH};${CMAKE_BINARY_DIR}/wineprefix")

# Reproducible binaries: the same commit gives the same bytes wherever and
# whenever it is built. Source paths (in assertion texts, for one) are written
# relative to the source folder, and no link time goes into the PE header.
get_filename_component(ZK_REV_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
string(APPEND CMAKE_C_FLAGS_INIT " -ffile-prefix-map=${ZK_REV_SOURCE_DIR}=.")
string(APPEND CMAKE_CXX_FLAGS_INIT " -ffile-prefix-map=${ZK_REV_SOURCE_DIR}=.")
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -Wl,--no-insert-timestamp")
endforeach()
