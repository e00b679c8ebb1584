// A PNG file's chunks read by hand, for what libspng 0.7.3 does not give:
// the cICP chunk (it keeps unknown chunks, but hands back only the first of
// them), what follows the image data, and a copy of the file without the text or profile chunks that
// would inflate past a bound, so that the image can still be read.
#ifndef FILTERHOST_PNG_CHUNK_LIST_H
#define FILTERHOST_PNG_CHUNK_LIST_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/codecs/model/row_stream.h"

// The data of the first chunk of `type` before the image data, with its CRC
// right; false when there is none.
bool FindChunkBeforeImageData(ByteSource &png, const char *type, std::vector<uint8_t> *data);

// Whether the image data is followed by an intact IEND and nothing else: a
// walk over the chunk headers, reading no chunk's data. Then nothing that
// libspng reads after the image data can change the metadata, or fail.
bool OnlyTheEndFollowsImageData(ByteSource &png);

// `png` without each iCCP, zTXt, iTXt, tEXt or eXIf chunk whose data, as
// stored or inflated, exceeds `most` bytes. Inflating stops at the bound.
// False when there is no such chunk (nothing to leave out).
bool WithoutOversizedBlocks(const std::vector<uint8_t> &png, size_t most, std::vector<uint8_t> *out);

#endif
