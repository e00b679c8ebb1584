// A PNG file's chunks read by hand, for what libspng 0.7.3 does not give:
// the cICP chunk (it keeps unknown chunks, but hands back only the first of
// them), and a copy of the file without the text or profile chunks that
// would inflate past a bound, so that the image can still be read.
#ifndef FILTERHOST_PNG_CHUNK_LIST_H
#define FILTERHOST_PNG_CHUNK_LIST_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The data of the first chunk of `type` before the image data, with its CRC
// right; false when there is none.
bool FindChunkBeforeImageData(const std::vector<uint8_t> &png, const char *type, std::vector<uint8_t> *data);

// `png` without each iCCP, zTXt, iTXt, tEXt or eXIf chunk whose data, as
// stored or inflated, exceeds `most` bytes. Inflating stops at the bound.
// False when there is no such chunk (nothing to leave out).
bool WithoutOversizedBlocks(const std::vector<uint8_t> &png, size_t most, std::vector<uint8_t> *out);

#endif
