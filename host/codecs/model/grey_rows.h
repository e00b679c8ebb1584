// An encoder whose output's colour model must be known before its first
// row, for rows that may all be grey: while they are, they are put aside,
// a byte a pixel (and its alpha), in the sink's scratch; the first row of
// colour opens the format's encoder for colour, or the end of the rows for
// grey (RowLayout::grey), and the rows put aside go to it first, as they
// came. A grey image is so written only once its last row is in, as the
// whole-image encoder, which sees every pixel, would write it.
#ifndef FILTERHOST_GREY_ROWS_H
#define FILTERHOST_GREY_ROWS_H

#include <memory>
#include <string>

#include "host/codecs/model/format_row.h"

std::unique_ptr<RowEncoder> PutRowsAsideWhileGrey(RowEncoderOpener open, const RowLayout &layout,
                                                  const ImageMetadata &metadata, const EncodeSettings &settings,
                                                  ByteSink &out, std::string *error);

#endif
