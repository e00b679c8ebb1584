// Reading and writing image files: the format is known by its signature
// (TGA, which has none, by its name), each format has its own decoder that
// is safe on any bytes, and a bad file is an error with a plain reason
// rather than a half-read image.
#ifndef FILTERHOST_IMAGE_CODEC_H
#define FILTERHOST_IMAGE_CODEC_H

#include <string>
#include <vector>

#include "host/image.h"
#include "host/image_limits.h"

// Decodes `bytes`; `name` is used only to recognise TGA. On failure returns
// false with a short reason in *error ("truncated PNG data", "TIFF is not
// read", ...). Safe to call from several threads at once.
bool DecodeImage(const std::vector<uint8_t> &bytes, const std::string &name, Image *image, std::string *error);

// Encodes the image, alpha put back where the format holds it (PNG, BMP).
// Safe to call from several threads at once.
bool EncodeImage(const Image &image, ImageFormat format, int jpegQuality, std::vector<uint8_t> *out,
                 std::string *error);

const char *FormatName(ImageFormat format);

// The format that a file's name asks for when writing (.png, .bmp, .jpg or
// .jpeg), or Unknown.
ImageFormat OutputFormatForName(const std::string &name);

ImageFormat SniffFormat(const std::vector<uint8_t> &bytes, const std::string &name);

#endif
