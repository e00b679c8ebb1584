// An image as filterhost holds it: 24-bit rows in the plug-in's layout
// (blue, green, red), with any alpha kept aside untouched, and what its
// file carried beside the pixels.
#ifndef FILTERHOST_IMAGE_H
#define FILTERHOST_IMAGE_H

#include <stdint.h>

#include <vector>

#include "host/codecs/image_metadata.h"

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgr;    // 3 bytes a pixel, rows top to bottom, no padding
    std::vector<uint8_t> alpha;  // one byte a pixel, or empty
    ImageMetadata metadata;
};

#endif
