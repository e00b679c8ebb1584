// How a JPEG 2000 was coded, so that writing it again keeps its kind: the
// reversible 5/3 wavelet is lossless, the irreversible 9/7 lossy.
#ifndef FILTERHOST_JP2_CODING_H
#define FILTERHOST_JP2_CODING_H

#include "host/codecs/model/format_coding.h"

// The quality a lossy JPEG 2000 is offered at: its codestream does not say
// the target it was made for, so the quality that maps to libvips' jp2ksave
// default of 48 dB (jp2_codec.cpp, PsnrOfQuality).
inline constexpr int kJp2LossyQuality = 72;

struct Jp2Coding : FormatCoding {
    bool lossy = false;
    int LossyQuality() const override { return lossy ? kJp2LossyQuality : 0; }
};

#endif
