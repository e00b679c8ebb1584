// TIFF as filterhost knows it: its row, and the codecs the row names.
#ifndef FILTERHOST_TIFF_FORMAT_H
#define FILTERHOST_TIFF_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kTiffFormat;

bool DecodeTiff(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeTiff(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
std::unique_ptr<RowDecoder> OpenTiffRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                         std::string *error);
std::unique_ptr<RowEncoder> OpenTiffRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                              const EncodeSettings &settings, ByteSink &out, std::string *error);
// What the encoder chooses that its user may not expect: a fax page that
// the filter made grey or colour goes out as LZW.
std::vector<std::string> TiffEncodingNotes(const Image &image);
// TIFF's own rules for fitting a block to a page (tiff_metadata_fit.cpp).
bool FitToTiff(MetadataPlace place, const ImageMetadata &metadata, MetadataFit *fit);

#endif
