// How a JPEG XL was coded, so that writing it again keeps its kind: an XYB
// (VarDCT) image is lossy, one in its own colours (modular) lossless; and
// its orientation, which the pixels are read without.
#ifndef FILTERHOST_JXL_CODING_H
#define FILTERHOST_JXL_CODING_H

#include <stdint.h>

#include "host/codecs/model/format_coding.h"

// The quality a lossy JPEG XL is offered at: its codestream does not keep
// the distance it was made for, so cjxl's default, distance 1.0, which its
// quality scale (jxl_codec.cpp, DistanceOfQuality) puts at 90.
inline constexpr int kJxlLossyQuality = 90;

struct JxlCoding : FormatCoding {
    bool lossy = false;
    uint32_t orientation = 1;  // JxlOrientation, 1 to 8; 1: as stored
    int LossyQuality() const override { return lossy ? kJxlLossyQuality : 0; }
};

#endif
