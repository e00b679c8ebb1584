// Whether a file streams is settled from its header, before anything that
// costs a pass through the file: a PNG with text after its image data is
// read that far only when it does stream. Its image data is broken here, so
// that the pass shows itself as the reason it finds.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/batch/streamed_file.h"
#include "host/codecs/image_formats.h"
#include "host/codecs/png/png_format.h"
#include "host/codecs/png/png_chunk_writer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kWidth = 64, kHeight = 32;

std::vector<uint8_t> PngWithBrokenRowsAndTextAfter() {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header, raw, deflated;
    PutBigEndian32(&header, kWidth);
    PutBigEndian32(&header, kHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(&png, "IHDR", header);
    for (int y = 0; y < kHeight; ++y) {
        raw.push_back(9);  // no such filter
        raw.insert(raw.end(), kWidth * 3, static_cast<uint8_t>(y));
    }
    EXPECT_TRUE(Deflated(raw.data(), raw.size(), &deflated));
    PutChunk(&png, "IDAT", deflated);
    const std::string text = std::string("date:create") + '\0' + "2026-12-30T12:00:00+00:00";
    PutChunk(&png, "tEXt", reinterpret_cast<const uint8_t *>(text.data()), text.size());
    PutChunk(&png, "IEND", nullptr, 0);
    return png;
}

TEST(StreamedFile, AFileReadsPastItsHeaderOnlyWhenItStreams) {
    TempDir folder;
    const std::string input = (folder.path() / "in.png").string();
    const std::vector<uint8_t> png = PngWithBrokenRowsAndTextAfter();
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char *>(png.data()), png.size());
    const ImageFormatRow &output = kPngFormat;
    const struct {
        int64_t streamAbovePixels;
        bool reasonGiven;
    } cases[] = {{int64_t{kWidth} * kHeight, false}, {int64_t{kWidth} * kHeight - 1, true}};
    for (const auto &c : cases) {
        StreamedFile file;
        std::string error;
        EXPECT_FALSE(file.Open(input, output, c.streamAbovePixels, &error));
        EXPECT_EQ(!error.empty(), c.reasonGiven) << c.streamAbovePixels << ": " << error;
    }
}

}  // namespace
