// An encoder that does not stream, fed with rows: they are collected into
// a whole image, which the format's whole-image encoder writes at the end.
// A streamed input can then go to any output, at the cost of holding the
// result whole (so within the whole-image way's bound on pixels).
#ifndef FILTERHOST_COLLECTED_ROWS_H
#define FILTERHOST_COLLECTED_ROWS_H

#include <memory>
#include <string>

#include "host/codecs/model/format_row.h"

std::unique_ptr<RowEncoder> CollectRows(ImageEncoder encode, const RowLayout &layout, const ImageMetadata &metadata,
                                        const EncodeSettings &settings, ByteSink &out, std::string *error);

#endif
