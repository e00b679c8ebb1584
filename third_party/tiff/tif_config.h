/* libtiff's private configuration for filterhost's build, written by hand
   so that it is the same for every target and build folder. Files are
   opened only through TIFFClientOpen, so the file-system parts of the
   platform layer (tif_unix.c, tif_win32.c) are never used. */
#include "tiffconf.h"

#define HAVE_ASSERT_H 1
#define HAVE_FCNTL_H 1
#define HAVE_SYS_TYPES_H 1
#ifndef _WIN32
#define HAVE_UNISTD_H 1
#endif

#define PACKAGE "LibTIFF Software"
#define PACKAGE_BUGREPORT "tiff@lists.osgeo.org"
#define PACKAGE_NAME "LibTIFF Software"
#define PACKAGE_STRING "LibTIFF Software 4.5.0"
#define PACKAGE_TARNAME "tiff"
#define PACKAGE_URL ""
#define PACKAGE_VERSION "4.5.0"
#define VERSION "4.5.0"

#define SIZEOF_SIZE_T __SIZEOF_SIZE_T__
#define STRIP_SIZE_DEFAULT 8192
#define TIFF_MAX_DIR_COUNT 1048576

#if !defined(__MINGW32__)
#define TIFF_SIZE_FORMAT "zu"
#endif
#if SIZEOF_SIZE_T == 8
#define TIFF_SSIZE_FORMAT PRId64
#if defined(__MINGW32__)
#define TIFF_SIZE_FORMAT PRIu64
#endif
#else
#define TIFF_SSIZE_FORMAT PRId32
#if defined(__MINGW32__)
#define TIFF_SIZE_FORMAT PRIu32
#endif
#endif
