// What the whole-image JPEG codec (jpeg_codec.cpp) and the one that
// streams rows (jpeg_rows.cpp) share around libjpeg: how a file's header is read and its decoding set up, the CMYK
// conversion, and how an image's compression is chosen, so that both give
// the same pixels and write the same bytes.
#ifndef FILTERHOST_JPEG_SESSION_H
#define FILTERHOST_JPEG_SESSION_H

#include <stdint.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <string>
#include <vector>

#include <jpeglib.h>

#include "host/codecs/jpeg/jpeg_errors.h"
#include "host/codecs/metadata/cmyk_conversion.h"
#include "host/codecs/jpeg/jpeg_format.h"

// After a source is set: reads the header with the metadata it carries
// into *metadata. False with *error set when the data ran out first.
bool ReadJpegHeader(j_decompress_ptr info, const JpegErrorManager &errors, ImageMetadata *metadata,
                    std::string *error);

// After ReadJpegHeader: the output ImageMagick's settings give, as
// blue-green-red rows or, for CMYK and YCCK, CMYK ones read into
// JpegCmykRows.
void SetJpegOutput(j_decompress_ptr info);
bool JpegOutputIsCmyk(const jpeg_decompress_struct &info);

// A CMYK or YCCK file's rows on their way to blue-green-red: each is read
// into `row` and converted from there, through the file's CMYK profile
// where it has one. Made before the decoder's jump point.
struct JpegCmykRows {
    std::vector<uint8_t> row;  // empty unless the output is CMYK
    CmykToBgr conversion;

    // After jpeg_start_decompress.
    void Start(const jpeg_decompress_struct &info, const ImageMetadata &metadata);
    bool Active() const { return !row.empty(); }
    void ToBgr(uint8_t *bgr) const;
};

// After a destination is set: everything jpeg_start_compress needs for a
// width x height image written from blue-green-red rows, of one grey
// component where `grey` (WritesGrey), its rows then given as
// JpegGreyRow makes them.
void SetUpJpegCompression(j_compress_ptr info, int32_t width, int32_t height, const ImageMetadata &metadata,
                          const EncodeSettings &settings, bool grey);

// A grey row's samples from its blue-green-red pixels.
void JpegGreyRow(const uint8_t *bgr, size_t width, uint8_t *grey);

// jpeg_start_compress and the metadata markers, before the first row.
void StartJpegCompression(j_compress_ptr info, const ImageMetadata &metadata, const EncodeSettings &settings);

// After SetUpJpegCompression, in place of StartJpegCompression and the
// rows, for a whole image of blue-green-red rows `stride` bytes apart
// (made grey here for grey output):
// either way gives the same bytes, in stripes on several threads where
// the image is large enough. jpeg_finish_compress remains.
void CompressJpegImage(j_compress_ptr info, const uint8_t *bgr, size_t stride, const ImageMetadata &metadata,
                       const EncodeSettings &settings);

// Whether Huffman tables are fitted to an image of this size. Fitting them
// needs a second pass, for which libjpeg holds every coefficient of the
// image: past the bound, the standard tables are used, so a streamed image
// is written in a few MB, and the whole-image encoder does the same so
// that an image is written to the same bytes either way.
bool FitJpegHuffmanTables(int32_t width, int32_t height);

// What a JPEG output says to --lossless: JPEG has no lossless coding here.
constexpr const char *kJpegNotLossless = "JPEG has no lossless coding (--lossless: write PNG, WebP or AVIF)";

#endif
