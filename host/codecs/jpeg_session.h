// What the whole-image JPEG codec (jpeg_codec.cpp) and the one that
// streams rows (jpeg_rows.cpp) share around libjpeg: the error manager,
// how a file's header is read and its decoding set up, the CMYK
// conversion, and how an image's compression is chosen, so that both give
// the same pixels and write the same bytes.
#ifndef FILTERHOST_JPEG_SESSION_H
#define FILTERHOST_JPEG_SESSION_H

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <string>

#include <jpeglib.h>

#include "host/codecs/format_table.h"

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the call that started the work. Only libjpeg's
// own C frames (and the source and destination managers' callbacks) lie
// between, and the objects with destructors in the calling functions are
// made before the jump point is set.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    bool truncated = false;  // the data ran out; libjpeg would fill the rest with grey
    char message[JMSG_LENGTH_MAX] = {};
};

// Into info->err, before jpeg_create_*.
void InstallJpegErrors(j_common_ptr info, JpegErrorManager *manager);

// Ends the work with libjpeg's message for `code`, through the jump.
void FailJpeg(j_common_ptr info, int code);

// Valid JPEG kinds that this 8-bit build of libjpeg does not decode are
// named as such, not called corrupt.
std::string DescribeJpegFailure(const JpegErrorManager &errors);

// After a source is set: reads the header with the metadata it carries
// into *metadata. False with *error set when the data ran out first.
bool ReadJpegHeader(j_decompress_ptr info, const JpegErrorManager &errors, ImageMetadata *metadata,
                    std::string *error);

// After ReadJpegHeader: the output ImageMagick's settings give, as
// blue-green-red rows or, for CMYK and YCCK, CMYK ones to be converted
// with CmykRowToBgr.
void SetJpegOutput(j_decompress_ptr info);
bool JpegOutputIsCmyk(const jpeg_decompress_struct &info);

// CMYK as libjpeg hands it over, coloured the way ImageMagick converts it.
void CmykRowToBgr(const uint8_t *cmyk, uint8_t *bgr, int width, bool inverted);

// After a destination is set: everything jpeg_start_compress needs for a
// width x height image written from blue-green-red rows.
void SetUpJpegCompression(j_compress_ptr info, int32_t width, int32_t height, const ImageMetadata &metadata,
                          const EncodeSettings &settings);

// jpeg_start_compress and the metadata markers, before the first row.
void StartJpegCompression(j_compress_ptr info, const ImageMetadata &metadata, const EncodeSettings &settings);

// Whether Huffman tables are fitted to an image of this size. Fitting them
// needs a second pass, for which libjpeg holds every coefficient of the
// image: past the bound, the standard tables are used, so a streamed image
// is written in a few MB, and the whole-image encoder does the same so
// that an image is written to the same bytes either way.
bool FitJpegHuffmanTables(int32_t width, int32_t height);

#endif
