// GIF's LZW compression of a frame's colour indices, for the encoder.
// giflib's own compressor was most of a GIF's writing time; this one
// writes the same codes, keeping its strings in an open-addressed table
// small enough to stay in the processor's cache.
#ifndef FILTERHOST_GIF_LZW_H
#define FILTERHOST_GIF_LZW_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

class GifLzwCompressor {
public:
    GifLzwCompressor();

    // The code stream of `count` indices (each below 1 << minCodeSize,
    // minCodeSize 2 to 8), from its first clear code to its end code, as
    // it goes into a frame's sub-blocks.
    void Compress(const uint8_t *indices, size_t count, int minCodeSize, std::vector<uint8_t> *out);

private:
    static constexpr int kMostCodes = 4096;
    // Each slot 0 (free) or a string (its prefix code << 8 | its last
    // index, 20 bits) << 12 | its code: four slots a code, so that a
    // lookup rarely goes past its first slot.
    static constexpr size_t kSlots = 16384;
    std::vector<uint32_t> slots_;
};

#endif
