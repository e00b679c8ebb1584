/* libtiff's public configuration for filterhost's build (in place of the
   one its own build generates): little-endian x86 with a C99 compiler, the
   codecs of tif_config.h. The same for every target, so that nothing here
   depends on the machine that builds. */
#ifndef _TIFFCONF_
#define _TIFFCONF_

#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>

#define TIFF_INT8_T int8_t
#define TIFF_INT16_T int16_t
#define TIFF_INT32_T int32_t
#define TIFF_INT64_T int64_t
#define TIFF_UINT8_T uint8_t
#define TIFF_UINT16_T uint16_t
#define TIFF_UINT32_T uint32_t
#define TIFF_UINT64_T uint64_t
#if __SIZEOF_SIZE_T__ == 8
#define TIFF_SSIZE_T int64_t
#else
#define TIFF_SSIZE_T int32_t
#endif

#define HAVE_IEEEFP 1
#define HOST_FILLORDER FILLORDER_LSB2MSB
#define HOST_BIGENDIAN 0

/* Codecs built: CCITT fax (Group 3 and 4), LZW, PackBits, Deflate (zlib)
   and JPEG (libjpeg-turbo, 8-bit). The rest are refused by name: their
   libraries are not built, or the kinds (old-style JPEG, Pixar, LogLuv,
   NeXT, ThunderScan) are rare. A row of white fax costs a bit, so no bound
   on the pixels a byte holds keeps a small fax file from claiming a vast
   page: the decoder bounds fax pages by their own size instead. */
#define CCITT_SUPPORT 1
#define JPEG_SUPPORT 1
#define LZW_SUPPORT 1
#define PACKBITS_SUPPORT 1
#define ZIP_SUPPORT 1

#define STRIPCHOP_DEFAULT TIFF_STRIPCHOP
#define SUBIFD_SUPPORT 1
#define DEFAULT_EXTRASAMPLE_AS_ALPHA 1
#define CHECK_JPEG_YCBCR_SUBSAMPLING 1

#define COLORIMETRY_SUPPORT
#define YCBCR_SUPPORT
#define CMYK_SUPPORT
#define ICC_SUPPORT
#define PHOTOSHOP_SUPPORT
#define IPTC_SUPPORT

#endif /* _TIFFCONF_ */
