// GIF's LZW compression of a frame's colour indices, for the encoder.
// giflib's own compressor finds each string in a hash table, and was most
// of a GIF's writing time; this one looks strings up directly, in a table
// of every code's 256 possible successors, and writes the same codes.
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
    // successor_[code * 256 + index]: the code of that string extended by
    // the index. A slot is only believed when the code it names is in use
    // and was made from that very string, so that no clear code has to
    // clear the 2 MB table.
    std::vector<uint16_t> successor_;
    uint32_t stringOf_[kMostCodes];  // the code's prefix code << 8 | its last index
};

#endif
