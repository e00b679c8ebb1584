// An image as filterhost holds it: 24-bit rows in the plug-in's layout
// (blue, green, red), with any alpha kept aside untouched.
#ifndef FILTERHOST_IMAGE_H
#define FILTERHOST_IMAGE_H

#include <stdint.h>

#include <vector>

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgr;    // 3 bytes a pixel, rows top to bottom, no padding
    std::vector<uint8_t> alpha;  // one byte a pixel, or empty
};

#endif
