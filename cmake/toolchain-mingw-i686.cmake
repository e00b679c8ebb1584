# Cross-build for 32-bit Windows with mingw-w64; programs run under Wine.
set(ZK_REV_MINGW_ARCH i686)
set(ZK_REV_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
