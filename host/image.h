// An image as filterhost holds it: 24-bit rows in the plug-in's layout
// (blue, green, red), with any alpha kept aside untouched.
#ifndef FILTERHOST_IMAGE_H
#define FILTERHOST_IMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgr;    // 3 bytes a pixel, rows top to bottom, no padding
    std::vector<uint8_t> alpha;  // one byte a pixel, or empty
    int sourceChannels = 0;      // 1 grey, 2 grey + alpha, 3 colour, 4 colour + alpha
};

enum class ImageFormat { Unknown, Png, Bmp, Jpeg, Tga, Gif };

const char *FormatName(ImageFormat format);

// The format that a file's name asks for when writing (.png, .bmp, .jpg or
// .jpeg), or Unknown.
ImageFormat OutputFormatForName(const std::string &name);

#endif
