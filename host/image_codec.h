// Reading and writing image files through stb_image and stb_image_write,
// with the checks that make a bad file an error rather than a half-read
// image: the format is known by its signature (TGA, which has none, by its
// name), a decoder that runs past the end of the data means the file is
// truncated, and the dimensions must fit the plug-in's interface.
#ifndef FILTERHOST_IMAGE_CODEC_H
#define FILTERHOST_IMAGE_CODEC_H

#include <string>
#include <vector>

#include "host/image.h"

// The largest width whose row buffer the plug-in can count (3 * width + 100
// must fit in a signed 32-bit integer).
constexpr int32_t kMaxPluginWidth = 715827849;
// Pixels held in memory at most (1 GiB of colour and alpha), so that a
// header claiming a vast image is refused before anything is allocated.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// Decodes `bytes`; `name` is used only to recognise TGA. On failure returns
// false with a short reason in *error ("truncated PNG data", ...).
bool DecodeImage(const std::vector<uint8_t> &bytes, const std::string &name, Image *image, std::string *error);

// Encodes the image, alpha put back where the format holds it (PNG, BMP).
bool EncodeImage(const Image &image, ImageFormat format, int jpegQuality, std::vector<uint8_t> *out,
                 std::string *error);

ImageFormat SniffFormat(const std::vector<uint8_t> &bytes, const std::string &name);

#endif
