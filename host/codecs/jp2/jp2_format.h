// JPEG 2000 as filterhost knows it: its rows (the JP2 file, and the bare
// codestream), and the codecs they name.
#ifndef FILTERHOST_JP2_FORMAT_H
#define FILTERHOST_JP2_FORMAT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kJp2Format;
extern const ImageFormatRow kJ2kFormat;

bool EncodeJp2(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
// Either kind: a JP2 file or a bare codestream, told by its first bytes.
bool DecodeJpeg2000(const std::vector<uint8_t> &bytes, Image *image, std::string *error);

#endif
