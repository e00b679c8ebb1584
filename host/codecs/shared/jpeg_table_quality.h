// The quality number a JPEG stream was written at, estimated from its
// first quantisation table without decoding it, and the quality JPEG
// coding is written at when nothing says another. JPEG knowledge that lies
// outside the JPEG codec: a TIFF page coded as JPEG carries these tables,
// and is written again at the quality they show.
#ifndef FILTERHOST_JPEG_TABLE_QUALITY_H
#define FILTERHOST_JPEG_TABLE_QUALITY_H

#include <stdint.h>

#include <vector>

// The JPEG quality of an image that was not coded so, when none is asked for.
constexpr int kDefaultJpegQuality = 95;

// The quality 1 to 100 whose scaled standard table has the sum of the
// first table in the stream's first DQT marker, or 0 when there is none.
int QualityOfTables(const std::vector<uint8_t> &stream);

#endif
