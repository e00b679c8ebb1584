// How a WebP was coded, so that writing it again as WebP keeps its kind:
// lossless stays lossless, and lossy is written at the quality its
// quantiser suggests (libwebp does not give the quality back).
#ifndef FILTERHOST_WEBP_CODING_H
#define FILTERHOST_WEBP_CODING_H

#include "host/codecs/model/format_coding.h"

// cwebp's, for a lossy frame whose header gave no quality.
inline constexpr int kCwebpQuality = 75;

struct WebPCoding : FormatCoding {
    bool lossy = false;
    int quality = 0;  // 1 to 100, estimated; lossy only
    int LossyQuality() const override { return !lossy ? 0 : quality > 0 ? quality : kCwebpQuality; }
};

#endif
