// filterhost's LZW compressor writes, code for code, what giflib's own
// would: the same bytes for any indices and code size, across the
// widening of codes and the table's fresh starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "host/codecs/gif/gif_lzw.h"

namespace {

int Append(GifFileType *file, const GifByteType *bytes, int length) {
    auto *out = static_cast<std::vector<uint8_t> *>(file->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// giflib's code stream for one frame of `indices` over a table of
// 1 << bits entries, in rows of `width`, its sub-blocks joined, without the
// code size.
std::vector<uint8_t> GiflibStream(std::vector<uint8_t> indices, int bits, int width) {
    std::vector<uint8_t> gif;
    int error = 0;
    GifFileType *file = EGifOpen(&gif, Append, &error);
    std::vector<GifColorType> colours(size_t{1} << bits, GifColorType{0, 0, 0});
    ColorMapObject map = {};
    map.ColorCount = static_cast<int>(colours.size());
    map.BitsPerPixel = bits;
    map.Colors = colours.data();
    const int height = static_cast<int>(indices.size() / width);
    EXPECT_NE(EGifPutScreenDesc(file, width, height, 8, 0, &map), GIF_ERROR);
    const size_t start = gif.size();
    EXPECT_NE(EGifPutImageDesc(file, 0, 0, width, height, false, nullptr), GIF_ERROR);
    for (int row = 0; row < height; ++row)
        EXPECT_NE(EGifPutLine(file, indices.data() + size_t(row) * width, width), GIF_ERROR);
    EGifCloseFile(file, &error);
    // Descriptor (10 bytes), the code size, the sub-blocks, the trailer.
    std::vector<uint8_t> stream;
    for (size_t at = start + 11; gif[at] != 0; at += 1 + gif[at])
        stream.insert(stream.end(), gif.begin() + at + 1, gif.begin() + at + 1 + gif[at]);
    return stream;
}

TEST(GifLzw, WritesWhatGiflibWrites) {
    std::mt19937 random(7);
    // A flat run makes each string one index longer than the last: some
    // 7.4 million indices fill the table, so 20 million fill it twice.
    struct Case {
        const char *what;
        int bits;
        int width;
        std::vector<uint8_t> indices;
    } cases[] = {
        {"one index", 1, 1, {1}},
        {"a flat run long enough for the table to start again twice", 2, 4000, std::vector<uint8_t>(20000000, 3)},
        {"noise over 256 colours, many fresh starts", 8, 600, {}},
        {"noise over 16 colours", 4, 500, {}},
        {"runs of a few colours", 3, 400, {}},
    };
    for (uint32_t i = 0; i < 300000; ++i) cases[2].indices.push_back(static_cast<uint8_t>(random()));
    for (uint32_t i = 0; i < 100000; ++i) cases[3].indices.push_back(static_cast<uint8_t>(random() % 16));
    for (uint32_t i = 0; i < 200000; ++i) cases[4].indices.push_back(static_cast<uint8_t>((i / (1 + random() % 40)) % 8));
    GifLzwCompressor compressor;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> ours;
        compressor.Compress(c.indices.data(), c.indices.size(), std::max(2, c.bits), &ours);
        EXPECT_EQ(ours, GiflibStream(c.indices, c.bits, c.width));
    }
}

}  // namespace
