// libwebp's lossy token loop with its macroblock rows on several threads
// (our patch 0001, thread_level 2 and up) against the same loop on one
// thread: the bitstream must be the same byte for byte. A row that starts a
// macroblock before the one above it has reconstructed its neighbours, or a
// macroblock decided before the cost tables' refresh that precedes it,
// changes the modes chosen and so the bytes. The pictures are small enough
// for many cost refreshes (one each 96 macroblocks at least) and odd sizes
// (partial macroblocks, a single column or row of them).
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace {

// Smooth colour, hard edges and noise, so that both intra modes, every
// segment and skipped macroblocks all occur.
std::vector<uint8_t> Picture(int width, int height, int channels) {
    std::vector<uint8_t> pixels;
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) % 24);
            const bool edge = ((x / 24) + (y / 20)) % 3 == 0;
            const bool flat = x > width / 2 && y > height / 2;
            pixels.push_back(static_cast<uint8_t>(flat ? 90 : (x * 3 + grain) % 256));
            pixels.push_back(static_cast<uint8_t>(flat ? 90 : edge ? 240 : (y * 2 + grain) % 256));
            pixels.push_back(static_cast<uint8_t>(flat ? 90 : ((x ^ y) + grain) % 256));
            if (channels == 4) pixels.push_back(static_cast<uint8_t>(x < width / 3 ? 255 : (x * y) % 256));
        }
    return pixels;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t> &pixels, int width, int height, int channels, int quality,
                            int method, int threads) {
    WebPConfig config;
    WebPPicture picture;
    EXPECT_TRUE(WebPConfigInit(&config) && WebPPictureInit(&picture));
    config.quality = static_cast<float>(quality);
    config.method = method;
    config.thread_level = threads;
    EXPECT_TRUE(WebPValidateConfig(&config)) << threads << " threads";
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory;
    const bool imported = channels == 4 ? WebPPictureImportRGBA(&picture, pixels.data(), width * 4)
                                        : WebPPictureImportRGB(&picture, pixels.data(), width * 3);
    EXPECT_TRUE(imported && WebPEncode(&config, &picture)) << "libwebp error " << picture.error_code;
    std::vector<uint8_t> bytes(memory.mem, memory.mem + memory.size);
    WebPMemoryWriterClear(&memory);
    WebPPictureFree(&picture);
    return bytes;
}

TEST(WebPRows, ThreadsWriteTheBytesOneThreadWrites) {
    struct Case {
        int width, height, channels, quality, method;
    };
    const Case cases[] = {
        {500, 300, 3, 80, 4},  // 32 x 19 macroblocks, the last ones partial
        {500, 300, 3, 30, 6},  // trellis on every decision
        {500, 300, 4, 90, 3},  // alpha plane, method 3's own refreshes
        {16, 1200, 3, 75, 4},  // one macroblock a row
        {1200, 20, 3, 75, 5},  // two rows
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> pixels = Picture(c.width, c.height, c.channels);
        const std::vector<uint8_t> one = Encode(pixels, c.width, c.height, c.channels, c.quality, c.method, 1);
        ASSERT_FALSE(one.empty());
        for (const int threads : {2, 3, 8}) {
            EXPECT_EQ(Encode(pixels, c.width, c.height, c.channels, c.quality, c.method, threads), one)
                << c.width << " x " << c.height << " x " << c.channels << ", quality " << c.quality << ", method "
                << c.method << ", " << threads << " threads";
        }
    }
}

// thread_level is a count of threads now, up to 64; past that the
// configuration is refused as any other out of range.
TEST(WebPRows, ThreadLevelPast64IsRefused) {
    WebPConfig config;
    ASSERT_TRUE(WebPConfigInit(&config));
    config.thread_level = 64;
    EXPECT_TRUE(WebPValidateConfig(&config));
    config.thread_level = 65;
    EXPECT_FALSE(WebPValidateConfig(&config));
    config.thread_level = -1;
    EXPECT_FALSE(WebPValidateConfig(&config));
}

}  // namespace
