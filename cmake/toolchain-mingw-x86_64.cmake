# Cross-build for 64-bit Windows with mingw-w64; programs run under Wine.
set(ZK_REV_MINGW_ARCH x86_64)
set(ZK_REV_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
