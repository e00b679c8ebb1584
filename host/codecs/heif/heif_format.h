// HEIF and AVIF as filterhost knows them: their rows, and the codecs the rows name.
#ifndef FILTERHOST_HEIF_FORMAT_H
#define FILTERHOST_HEIF_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kAvifFormat;
extern const ImageFormatRow kHeifFormat;

bool DecodeHeif(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeAvif(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
bool EncodeHeic(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
// Null once the HEVC encoder plug-in is loaded, else what to install.
const char *HevcEncoderMissing();

#endif
