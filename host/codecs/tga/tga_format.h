// TGA as filterhost knows it: its row, and the codecs the row names.
#ifndef FILTERHOST_TGA_FORMAT_H
#define FILTERHOST_TGA_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kTgaFormat;

bool EncodeTga(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
bool DecodeTga(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
std::unique_ptr<RowDecoder> OpenTgaRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                         std::string *error);

#endif
