// How a JPEG is coded: its quantisation tables and chroma subsampling, read
// from a file so that the image can be written again at the quality it had,
// and chosen for writing, either from those or from a quality number. Used
// by jpeg_session.cpp inside its libjpeg error handling.
#ifndef FILTERHOST_JPEG_CODING_H
#define FILTERHOST_JPEG_CODING_H

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_coding.h"

// How a JPEG was coded, so that writing it again keeps its quality and
// chroma subsampling: its quantisation tables and each component's
// sampling factors and table. Another lossy format writes it at the
// quality its first table shows. It also carries the file's Ducky segment
// (APP12: a web export's quality, comment and copyright), a block no
// other format has a place for, which a JPEG output writes again.
struct JpegCoding : FormatCoding {
    int tableCount = 0;
    uint16_t tables[4][64] = {};  // natural (not zig-zag) order
    int components = 0;
    int horizontal[4] = {}, vertical[4] = {}, tableOf[4] = {};
    std::vector<uint8_t> ducky;  // the segment's bytes from its signature on; empty: none
    int LossyQuality() const override;
    std::string OwnMetadata() const override;  // "Ducky segment (45 bytes)"
    // Three components sampled alike.
    bool FullChroma() const override {
        return components == 3 && horizontal[0] == horizontal[1] && horizontal[0] == horizontal[2] &&
               vertical[0] == vertical[1] && vertical[0] == vertical[2];
    }
};

// After jpeg_read_header, with the Ducky segment the markers held.
std::shared_ptr<const JpegCoding> ReadJpegCoding(const jpeg_decompress_struct &info, std::vector<uint8_t> ducky);

// After jpeg_set_defaults, for the 3 components written, or the 1 of grey
// output. The tables and sampling factors of a colour JPEG; for grey
// output, the first component's table; for a grey or CMYK one written in
// colour, which has no chroma tables to reuse, the quality whose standard
// luminance table comes closest to its first table (ImageMagick, too, writes such a file at a
// quality it estimates). False, nothing changed, when there is no coding or
// it holds nothing usable.
bool UseJpegCoding(j_compress_ptr info, const JpegCoding *coding);

// After jpeg_set_defaults: libjpeg's tables scaled to `quality`, and the
// sampling ImageMagick chooses for it.
void UseJpegQuality(j_compress_ptr info, int quality);

#endif
