// The image data both PNG encoders write (png_image_data.cpp), checked apart
// from them: read back by libspng, which checks every chunk's CRC and the
// stream's Adler-32, it gives the pixels again, for one part, parts that
// fill exactly and a last part cut short; and its bytes stay those it wrote
// when this test was made, so that a change of part size, dictionary, level
// or filter choice, which any decoder would accept, shows; deflated in
// batches of one part, two or three, the bytes are those again.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/png/png_format.h"
#include "host/codecs/png/png_image_data.h"
#include "tests/support/encode_settings.h"

namespace {

struct DataKind {
    const char *name;
    int width, height;
    bool grey = false;
    bool alpha = false;
    // The output's size and CRC-32 as first written.
    size_t bytes = 0;
    unsigned long crc = 0;
};

// About 4 MB of filtered rows a part: 1364 rows of 1024 colour pixels,
// 4092 of grey ones, 1023 of colour with alpha.
const DataKind kKinds[] = {
    {"colour, one part", 300, 200, false, false, 15371, 0xdec7caf2},
    {"colour, two whole parts", 1024, 2 * 1364, false, false, 612390, 0x4f30a3fe},
    {"colour, a last part cut short", 1024, 3000, false, false, 673853, 0xe164c52a},
    {"grey, a last part cut short", 1024, 9000, true, false, 592542, 0x8d476a44},
    {"colour with alpha, a last part cut short", 1024, 2500, false, true, 1989153, 0xf3dc3de3},
    {"one pixel", 1, 1, false, false, 69, 0xe3268df2},
};

// Smooth enough for deflate to find matches, varied enough for every
// filter, with noise enough for the stream to fill several IDAT chunks.
uint8_t Level(int x, int y, int c) {
    const uint32_t noise = (static_cast<uint32_t>(x * 7919 + y * 104729 + c) * 2654435761u) >> 29;
    return static_cast<uint8_t>((x * (c + 1) + y * 3 + ((x ^ y) & 15) * 5 + noise) & 0xFF);
}

Image MakeImage(const DataKind &kind) {
    Image image;
    image.width = kind.width;
    image.height = kind.height;
    for (int y = 0; y < kind.height; ++y)
        for (int x = 0; x < kind.width; ++x) {
            for (int c = 0; c < 3; ++c) image.bgr.push_back(Level(x, y, kind.grey ? 0 : c));
            if (kind.alpha) image.alpha.push_back(Level(y, x, 1));
        }
    return image;
}

TEST(PngImageData, ReadsBackToThePixels) {
    for (const DataKind &kind : kKinds) {
        const Image image = MakeImage(kind);
        std::vector<uint8_t> png;
        std::string error;
        ASSERT_TRUE(EncodePng(image, EncodeSettingsFor(kPngFormat), &png, &error)) << kind.name << ": " << error;
        Image back;
        ASSERT_TRUE(DecodePng(png, &back, &error)) << kind.name << ": " << error;
        EXPECT_EQ(back.width, image.width) << kind.name;
        EXPECT_EQ(back.height, image.height) << kind.name;
        EXPECT_TRUE(back.bgr == image.bgr) << kind.name;
        EXPECT_TRUE(back.alpha == image.alpha) << kind.name;
    }
}

TEST(PngImageData, TheBytesFirstWritten) {
    for (const DataKind &kind : kKinds) {
        std::vector<uint8_t> png;
        std::string error;
        ASSERT_TRUE(EncodePng(MakeImage(kind), EncodeSettingsFor(kPngFormat), &png, &error)) << kind.name << ": " << error;
        const unsigned long crc = crc32(0, png.data(), static_cast<uInt>(png.size()));
        EXPECT_EQ(png.size(), kind.bytes) << kind.name;
        EXPECT_EQ(crc, kind.crc) << kind.name << std::hex << ": CRC-32 0x" << crc;
    }
}

// The parts go to the kept threads a batch at a time; a batch may end
// between any two parts, and the parts after it must follow on.
TEST(PngImageData, TheSameBytesWhateverTheBatch) {
    for (const DataKind &kind : kKinds) {
        const Image image = MakeImage(kind);
        PngLayout layout;
        layout.grey = kind.grey;
        layout.alpha = kind.alpha;
        const size_t width = static_cast<size_t>(kind.width), height = static_cast<size_t>(kind.height);
        for (size_t batch : {1, 2, 3}) {
            std::vector<uint8_t> png;
            std::string error;
            PutPngHead(kind.width, kind.height, layout, image.metadata, EncodeSettingsFor(kPngFormat), &png);
            BytesToMemory sink(&png);
            PngImageDataWriter writer(width, height, layout, sink, batch);
            std::vector<uint8_t> packed(width * layout.channels());
            for (size_t y = 0; y < height; ++y) {
                const uint8_t *alpha = kind.alpha ? image.alpha.data() + y * width : nullptr;
                PackPngRow(image.bgr.data() + y * width * 3, alpha, width, layout, packed.data());
                ASSERT_TRUE(writer.PutRow(packed.data(), &error)) << kind.name << ": " << error;
            }
            ASSERT_TRUE(writer.Finish(&error)) << kind.name << ": " << error;
            EXPECT_EQ(png.size(), kind.bytes) << kind.name << ", batches of " << batch;
            const unsigned long crc = crc32(0, png.data(), static_cast<uInt>(png.size()));
            EXPECT_EQ(crc, kind.crc) << kind.name << ", batches of " << batch;
        }
    }
}

}  // namespace
