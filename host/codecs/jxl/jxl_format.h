// JPEG XL as filterhost knows it: its row, and the codecs the row names.
#ifndef FILTERHOST_JXL_FORMAT_H
#define FILTERHOST_JXL_FORMAT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kJxlFormat;

bool DecodeJxl(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeJxl(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);

#endif
