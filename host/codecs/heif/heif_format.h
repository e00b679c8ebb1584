// HEIF/AVIF as filterhost knows it: its row, and the codecs the row names.
#ifndef FILTERHOST_HEIF_FORMAT_H
#define FILTERHOST_HEIF_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kHeifFormat;

bool DecodeHeif(const std::vector<uint8_t> &bytes, Image *image, std::string *error);

#endif
