// One decoder a format, each on a whole file in memory, each safe on any
// bytes: on failure false with a short reason in *error ("truncated PNG
// data", ...) and *image left unspecified. And the three encoders.
// All keep their state on the stack or in the call's own objects, so any
// number of threads may decode and encode at once.
#ifndef FILTERHOST_CODECS_H
#define FILTERHOST_CODECS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/image.h"

bool DecodePng(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool DecodeJpeg(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool DecodeGif(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool DecodeBmp(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool DecodeTga(const std::vector<uint8_t> &bytes, Image *image, std::string *error);

bool EncodePng(const Image &image, std::vector<uint8_t> *out, std::string *error);
bool EncodeJpeg(const Image &image, int quality, std::vector<uint8_t> *out, std::string *error);
bool EncodeBmp(const Image &image, std::vector<uint8_t> *out, std::string *error);

#endif
