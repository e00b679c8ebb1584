// The frame size read from a JPEG's markers, against files EncodeJpeg
// writes and the ways a file can hold no frame header.
#include "host/codecs/shared/jpeg_frame_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "tests/support/encode_settings.h"

namespace {

std::vector<uint8_t> Encoded(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.bgr.assign(static_cast<size_t>(width) * height * 3, 77);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(EncodeJpeg(image, EncodeSettingsFor(kJpegFormat), &out, &error)) << error;
    return out;
}

TEST(JpegFrameSize, ReadsWidthAndHeightFromTheFrameHeader) {
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(ReadJpegFrameSize(Encoded(300, 7), &width, &height));
    EXPECT_EQ(width, 300u);
    EXPECT_EQ(height, 7u);
    // Fill bytes before a marker are allowed.
    std::vector<uint8_t> filled = Encoded(5, 260);
    filled.insert(filled.begin() + 2, {0xFF, 0xFF});
    ASSERT_TRUE(ReadJpegFrameSize(filled, &width, &height));
    EXPECT_EQ(width, 5u);
    EXPECT_EQ(height, 260u);
}

TEST(JpegFrameSize, NoFrameHeaderBeforeTheScanOrTheEnd) {
    const std::vector<uint8_t> good = Encoded(16, 16);
    size_t sof = 2;
    while (sof + 1 < good.size() && !(good[sof] == 0xFF && good[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 1, good.size());
    const std::vector<uint8_t> cases[] = {
        {},
        {0xFF, 0xD8},
        std::vector<uint8_t>(good.begin(), good.begin() + sof + 6),  // cut inside the frame header
        // A frame header after the first scan is not the frame's.
        {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x0B, 8, 0, 16, 0, 16, 1, 1, 0x11, 0},
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01},  // a length below 2
        {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0x00},  // a length past the end
        {0x89, 'P', 'N', 'G'},
    };
    for (const std::vector<uint8_t> &bytes : cases) {
        uint32_t width = 0, height = 0;
        EXPECT_FALSE(ReadJpegFrameSize(bytes, &width, &height)) << bytes.size() << " bytes";
    }
}

}  // namespace
