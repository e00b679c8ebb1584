// GIF writing's rules where a plug-in's result is not a per-pixel map of a
// GIF: it is still written exactly, only its colour table is numbered by
// first appearance; and what the frame kept besides the table (loop count,
// delay, comments unless stripped) comes back when read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codecs/format_table.h"

namespace {

// A 4 x 2 GIF-decoded image over a table of four colours, each index used
// twice; its pixels are the table's colours (bgr), unfiltered.
Image FourColourGif() {
    Image image;
    image.width = 4;
    image.height = 2;
    GifCoding &coding = image.metadata.gifCoding;
    coding.present = true;
    coding.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    coding.indices = {3, 2, 1, 0, 0, 1, 2, 3};
    for (uint8_t index : coding.indices) {
        const uint8_t *rgb = coding.palette.data() + index * 3;
        image.bgr.insert(image.bgr.end(), {rgb[2], rgb[1], rgb[0]});
    }
    return image;
}

void SetPixel(Image *image, size_t pixel, uint8_t r, uint8_t g, uint8_t b) {
    image->bgr[pixel * 3] = b;
    image->bgr[pixel * 3 + 1] = g;
    image->bgr[pixel * 3 + 2] = r;
}

// The first `entries` colours of a written GIF's global table, RGB.
std::vector<uint8_t> TableOf(const std::vector<uint8_t> &gif, size_t entries) {
    return std::vector<uint8_t>(gif.begin() + 13, gif.begin() + 13 + entries * 3);
}

Image WriteAndReadBack(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *gif) {
    std::string error;
    EXPECT_TRUE(EncodeGif(image, settings, gif, &error)) << error;
    Image back;
    EXPECT_TRUE(DecodeGif(*gif, &back, &error)) << error;
    EXPECT_EQ(back.bgr, image.bgr);
    return back;
}

TEST(GifEncoder, TheTableKeepsItsOrderOrIsNumberedByAppearance) {
    struct Case {
        const char *what;
        void (*change)(Image *);
        std::vector<uint8_t> table;  // the first four entries written
    } cases[] = {
        {"per-pixel: each entry inverted, in place", [](Image *image) {
             for (uint8_t &v : image->bgr) v = static_cast<uint8_t>(255 - v);
         }, {245, 235, 225, 215, 205, 195, 185, 175, 165, 155, 145, 135}},
        {"two entries merged: both kept, one colour twice", [](Image *image) {
             SetPixel(image, 0, 1, 2, 3), SetPixel(image, 7, 1, 2, 3);  // index 3
             SetPixel(image, 1, 1, 2, 3), SetPixel(image, 6, 1, 2, 3);  // index 2
         }, {10, 20, 30, 40, 50, 60, 1, 2, 3, 1, 2, 3}},
        {"one index, two colours: by appearance", [](Image *image) { SetPixel(image, 7, 1, 2, 3); },
         {100, 110, 120, 70, 80, 90, 40, 50, 60, 10, 20, 30}},
        {"not from a GIF: by appearance", [](Image *image) { image->metadata.gifCoding = GifCoding(); },
         {100, 110, 120, 70, 80, 90, 40, 50, 60, 10, 20, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image image = FourColourGif();
        c.change(&image);
        std::vector<uint8_t> gif;
        WriteAndReadBack(image, EncodeSettings(), &gif);
        EXPECT_EQ(TableOf(gif, 4), c.table);
    }
}

TEST(GifEncoder, TransparencyHasOneEntryOfItsOwn) {
    Image image = FourColourGif();
    image.metadata.gifCoding = GifCoding();
    image.alpha = {255, 0, 255, 255, 255, 255, 0, 255};
    std::vector<uint8_t> gif;
    Image back = WriteAndReadBack(image, EncodeSettings(), &gif);
    EXPECT_EQ(back.alpha, image.alpha);
    EXPECT_EQ(back.metadata.gifCoding.transparentIndex, 1);  // the second colour met

    // A transparent pixel whose source index is not the transparent one.
    image = FourColourGif();
    image.metadata.gifCoding.transparentIndex = 2;
    image.alpha = {255, 0, 255, 255, 255, 255, 255, 255};
    back = WriteAndReadBack(image, EncodeSettings(), &gif);
    EXPECT_EQ(back.alpha, image.alpha);
}

TEST(GifEncoder, RefusesWhatAGifCannotHoldExactly) {
    Image image;
    image.width = 257;
    image.height = 1;
    for (int i = 0; i < 257; ++i) image.bgr.insert(image.bgr.end(), {uint8_t(i), uint8_t(i >> 8), 7});
    std::vector<uint8_t> gif;
    std::string error;
    EXPECT_FALSE(EncodeGif(image, EncodeSettings(), &gif, &error));
    EXPECT_EQ(error, "the image has 257 colours, more than a GIF holds; write .png or .webp instead");

    // 255 colours and a transparent entry fit; one colour more does not.
    image.alpha.assign(257, 255);
    image.alpha[0] = image.alpha[1] = 0;
    EXPECT_TRUE(EncodeGif(image, EncodeSettings(), &gif, &error)) << error;
    image.alpha[1] = 255;
    EXPECT_FALSE(EncodeGif(image, EncodeSettings(), &gif, &error));
    EXPECT_EQ(error, "the image has 257 colours, more than a GIF holds; write .png or .webp instead");

    image.alpha.assign(257, 255);
    image.alpha[5] = 128;
    EXPECT_FALSE(EncodeGif(image, EncodeSettings(), &gif, &error));
    EXPECT_NE(error.find("partly transparent"), std::string::npos) << error;
}

TEST(GifEncoder, KeepsLoopDelayAndInterlaceAndCommentsUnlessStripped) {
    Image image = FourColourGif();
    image.animation.loopCount = 3;
    image.placement.delayMs = 2500;
    image.metadata.gifCoding.interlaced = true;
    image.metadata.text = {{"Comment", std::string(300, 'c') + std::string(1, '\0') + "end"}};
    std::vector<uint8_t> gif;
    const Image back = WriteAndReadBack(image, EncodeSettings(), &gif);
    EXPECT_EQ(back.animation.loopCount, 3);
    EXPECT_EQ(back.placement.delayMs, 2500);
    EXPECT_TRUE(back.metadata.gifCoding.interlaced);
    const std::string bytes(gif.begin(), gif.end());
    // Sub-blocks of 255 and 49 bytes, the NUL within the second, then the end.
    const std::string second = std::string(1, 49) + std::string(45, 'c') + std::string(1, '\0') + "end";
    EXPECT_NE(bytes.find(std::string(1, '\xff') + std::string(255, 'c') + second + std::string(1, '\0')),
              std::string::npos);

    EncodeSettings strip;
    strip.strip = true;
    WriteAndReadBack(image, strip, &gif);
    EXPECT_EQ(std::string(gif.begin(), gif.end()).find("ccc"), std::string::npos);
}

}  // namespace
