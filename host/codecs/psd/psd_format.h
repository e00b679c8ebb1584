// PSD (and PSB) as filterhost knows it: its row, and the decoder it names.
#ifndef FILTERHOST_PSD_FORMAT_H
#define FILTERHOST_PSD_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kPsdFormat;

// The merged image of the Image Data section, its layers left aside.
bool DecodePsd(const std::vector<uint8_t> &bytes, Image *image, std::string *error);

#endif
