// How a JPEG is coded: its quantisation tables and chroma subsampling, read
// from a file so that the image can be written again at the quality it had,
// and chosen for writing, either from those or from a quality number. Used
// by jpeg_session.cpp inside its libjpeg error handling.
#ifndef FILTERHOST_JPEG_CODING_H
#define FILTERHOST_JPEG_CODING_H

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <memory>

#include "host/codecs/model/format_coding.h"

// How a JPEG was coded, so that writing it again keeps its quality and
// chroma subsampling: its quantisation tables and each component's
// sampling factors and table. Another lossy format writes it at the
// quality its first table shows.
struct JpegCoding : FormatCoding {
    int tableCount = 0;
    uint16_t tables[4][64] = {};  // natural (not zig-zag) order
    int components = 0;
    int horizontal[4] = {}, vertical[4] = {}, tableOf[4] = {};
    int LossyQuality() const override;
    // Three components sampled alike.
    bool FullChroma() const override {
        return components == 3 && horizontal[0] == horizontal[1] && horizontal[0] == horizontal[2] &&
               vertical[0] == vertical[1] && vertical[0] == vertical[2];
    }
};

// After jpeg_read_header.
std::shared_ptr<const JpegCoding> ReadJpegCoding(const jpeg_decompress_struct &info);

// After jpeg_set_defaults, for the 3 components written. The tables and
// sampling factors of a colour JPEG; for a grey or CMYK one, which has no
// chroma tables to reuse, the quality whose standard luminance table comes
// closest to its first table (ImageMagick, too, writes such a file at a
// quality it estimates). False, nothing changed, when there is no coding or
// it holds nothing usable.
bool UseJpegCoding(j_compress_ptr info, const JpegCoding *coding);

// After jpeg_set_defaults: libjpeg's tables scaled to `quality`, and the
// sampling ImageMagick chooses for it.
void UseJpegQuality(j_compress_ptr info, int quality);

#endif
