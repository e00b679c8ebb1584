// WebP as filterhost knows it: its row, and the codecs the row names.
#ifndef FILTERHOST_WEBP_FORMAT_H
#define FILTERHOST_WEBP_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kWebPFormat;

bool DecodeWebP(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeWebP(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);

#endif
