/* OpenJPEG's private configuration, for every target this build has
   (mingw-w64 i686 and x86_64, and Linux natively): all little-endian, with
   <inttypes.h>; aligned allocation through _aligned_malloc on Windows and
   posix_memalign elsewhere. */
#define OPJ_HAVE_INTTYPES_H 1

#define OPJ_PACKAGE_VERSION "2.5.0"

#if defined(_WIN32)
#define OPJ_HAVE__ALIGNED_MALLOC
#else
#define OPJ_HAVE_POSIX_MEMALIGN
#if !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200112L
#endif
#endif
