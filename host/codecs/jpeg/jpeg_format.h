// JPEG as filterhost knows it: its row, and the codecs the row names.
#ifndef FILTERHOST_JPEG_FORMAT_H
#define FILTERHOST_JPEG_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

// A namespace-scope const is internal to its file by default in C++; this extern, seen by
// jpeg_format.cpp, lets other files link to the row.
extern const ImageFormatRow kJpegFormat;

// The row points to this function and the next three, so their signatures must match its fields.
bool DecodeJpeg(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeJpeg(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
std::unique_ptr<RowDecoder> OpenJpegRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                         std::string *error);
std::unique_ptr<RowEncoder> OpenJpegRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                              const EncodeSettings &settings, ByteSink &out, std::string *error);

#endif
