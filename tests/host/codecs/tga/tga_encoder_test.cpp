// The TGA encoder: its header (type 2 or 10 as the input's coding says,
// 24 or 32 bits, top-left origin), run-length packets cut at each row's
// end with runs of three or more, long runs and literals split at 128;
// every output read back by the decoder as the pixels it was made from.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/tga/tga_coding.h"
#include "host/codecs/tga/tga_format.h"

namespace {

// One grey row a pixel value each: `values` are the pixels' blue, green and red.
Image Picture(const std::vector<std::vector<uint8_t>> &rows, bool alpha, bool runLength) {
    Image image;
    image.width = static_cast<int32_t>(rows[0].size());
    image.height = static_cast<int32_t>(rows.size());
    for (const auto &row : rows)
        for (uint8_t v : row) {
            image.bgr.insert(image.bgr.end(), {v, v, v});
            if (alpha) image.alpha.push_back(static_cast<uint8_t>(255 - v));
        }
    auto coding = std::make_shared<TgaCoding>();
    coding->runLength = runLength;
    image.metadata.coding = coding;
    return image;
}

std::vector<uint8_t> Repeat(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }
std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The packet headers of a run-length file of 24-bit pixels: count, and
// whether a run.
std::vector<std::pair<int, bool>> Packets(const std::vector<uint8_t> &file, size_t pixelBytes) {
    std::vector<std::pair<int, bool>> packets;
    for (size_t at = 18; at < file.size();) {
        const int count = (file[at] & 0x7F) + 1;
        const bool run = file[at] & 0x80;
        packets.push_back({count, run});
        at += 1 + (run ? 1 : count) * pixelBytes;
    }
    return packets;
}

TEST(TgaEncoder, RunsOfThreeOrMoreCutAtEachRowAndAt128) {
    // A row: 1, 2 equal (literal), 3 equal (run), then 130 equal (a run of
    // 128 and a literal of the 2 left, the row's end cutting the run).
    const std::vector<uint8_t> row =
        Join({{1}, Repeat(2, 2), Repeat(3, 3), Repeat(130, 4)});
    const std::vector<uint8_t> second = Join({Repeat(135, 4), {5}});  // the same pixel as the row above ends with
    const std::vector<uint8_t> literal = [] {
        std::vector<uint8_t> r;
        for (int i = 0; i < 136; ++i) r.push_back(static_cast<uint8_t>(i));
        return r;
    }();
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "32 bits" : "24 bits");
        const Image image = Picture({row, second, literal}, alpha, true);
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(EncodeTga(image, EncodeSettings(), &file, &error)) << error;
        const std::vector<uint8_t> header = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 136, 0, 3, 0,
                                             static_cast<uint8_t>(alpha ? 32 : 24), static_cast<uint8_t>(alpha ? 0x28 : 0x20)};
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 18), header);
        const std::vector<std::pair<int, bool>> packets = {
            {3, false}, {3, true}, {128, true}, {2, false},  // the first row
            {128, true}, {7, true}, {1, false},              // the second
            {128, false}, {8, false},                        // the third
        };
        EXPECT_EQ(Packets(file, alpha ? 4 : 3), packets);
        Image back;
        ASSERT_TRUE(DecodeTga(file, &back, &error)) << error;
        EXPECT_EQ(back.bgr, std::vector<uint8_t>(image.bgr.begin(), image.bgr.end()));
        EXPECT_EQ(back.alpha, image.alpha);
        EXPECT_TRUE(CodingOf<TgaCoding>(back.metadata)->runLength);
    }
}

TEST(TgaEncoder, PlainUnlessTheInputWasRunLengthAndNoLargerThanTheHeaderHolds) {
    Image image = Picture({{1, 2}, {3, 4}}, false, false);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(EncodeTga(image, EncodeSettings(), &file, &error));
    EXPECT_EQ(file, std::vector<uint8_t>({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20,  //
                                          1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
    image.metadata.coding = nullptr;  // another format's input
    std::vector<uint8_t> again;
    ASSERT_TRUE(EncodeTga(image, EncodeSettings(), &again, &error));
    EXPECT_EQ(again, file);
    Image back;
    ASSERT_TRUE(DecodeTga(file, &back, &error));
    EXPECT_FALSE(CodingOf<TgaCoding>(back.metadata)->runLength);

    Image wide = Picture({Repeat(65536, 0)}, false, false);
    EXPECT_FALSE(EncodeTga(wide, EncodeSettings(), &file, &error));
    EXPECT_EQ(error, "image too large for a TGA (65535 x 65535 pixels at most)");
}

}  // namespace
