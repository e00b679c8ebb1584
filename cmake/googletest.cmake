# GoogleTest, built from the sources Debian ships (/usr/src/googletest) with
# this build's own compiler and flags: the same way for the mingw targets and
# the native sanitizer build, which then tests with an instrumented library.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
