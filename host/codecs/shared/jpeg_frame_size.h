// The width and height a JPEG file's frame header claims, read from its
// markers without decoding anything, so that a small file claiming a vast
// image can be refused before the decoder allocates for it.
#ifndef FILTERHOST_JPEG_FRAME_SIZE_H
#define FILTERHOST_JPEG_FRAME_SIZE_H

#include <stdint.h>

#include <vector>

// False when the bytes hold no frame header before the first scan (or the
// end of the data); safe on any bytes.
bool ReadJpegFrameSize(const std::vector<uint8_t> &bytes, uint32_t *width, uint32_t *height);

#endif
