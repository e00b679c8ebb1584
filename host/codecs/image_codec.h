// Reading and writing image files through the format table: the format is
// known by its signature (or, for one that has none, by its name), each
// format has its own decoder that is safe on any bytes, and a bad file is an
// error with a plain reason rather than a half-read image.
#ifndef FILTERHOST_IMAGE_CODEC_H
#define FILTERHOST_IMAGE_CODEC_H

#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/model/image.h"

// Decodes `bytes`; `name` is used only to recognise a format that has no
// signature. On failure returns false with a short reason in *error
// ("truncated PNG data", "TIFF is not read", ...). Safe to call from several
// threads at once.
bool DecodeImage(const std::vector<uint8_t> &bytes, const std::string &name, Image *image, std::string *error);

// Encodes the image, alpha put back where the format holds it. Safe to call
// from several threads at once.
bool EncodeImage(const Image &image, ImageFormat format, const EncodeSettings &settings, std::vector<uint8_t> *out,
                 std::string *error);

// What the format's encoder will choose for the image that its user may
// not expect, a line each (EncodingNotes in the format table).
std::vector<std::string> EncodingNotesFor(const Image &image, ImageFormat format);

#endif
