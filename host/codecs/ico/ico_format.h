// ICO and CUR as filterhost knows them: their rows, and the codecs the
// rows name.
#ifndef FILTERHOST_ICO_FORMAT_H
#define FILTERHOST_ICO_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kIcoFormat;
extern const ImageFormatRow kCurFormat;

// Every entry, each a frame of its own size (pages), the largest first.
bool DecodeIco(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
// Every frame an entry, in the coding its entry had (BMP-coded otherwise).
bool EncodeIco(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);

#endif
