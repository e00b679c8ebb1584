// How a TIFF page was coded, so that writing it again as TIFF keeps its
// compression (and a JPEG-compressed one its quality, estimated from its
// quantisation tables, as ImageMagick does).
#ifndef FILTERHOST_TIFF_CODING_H
#define FILTERHOST_TIFF_CODING_H

#include <stdint.h>

#include "host/codecs/model/format_coding.h"

struct TiffCoding : FormatCoding {
    uint16_t compression = 1;  // the Compression tag: 1 none, 5 LZW, 8 Deflate, 32773 PackBits, 7 JPEG, ...
    bool predictor = false;    // horizontal differencing (Predictor 2)
    int jpegQuality = 0;       // 1 to 100; JPEG compression only, 0 when its tables do not tell
};

#endif
