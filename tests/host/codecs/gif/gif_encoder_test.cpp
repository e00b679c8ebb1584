// GIF writing's rules where a plug-in's result is not a per-pixel map of a
// GIF: it is still written exactly, only its colour table is numbered by
// first appearance; what the frame kept besides the table (loop count,
// delay, comments unless stripped) comes back when read; and frames from
// any source are written each in its place, or refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/gif/gif_coding.h"
#include "host/codecs/gif/gif_format.h"
#include "tests/support/edit_coding.h"
#include "tests/support/encode_settings.h"

namespace {

// A 4 x 2 GIF-decoded image over a table of four colours, each index used
// twice; its pixels are the table's colours (bgr), unfiltered.
Image FourColourGif() {
    // The pixels are derived from the indices and the table, so the two agree until a test alters
    // one. Index 3 at pixel 0 picks RGB 100, 110, 120, which goes into bgr as 120, 110, 100.
    Image image;
    image.width = 4;
    image.height = 2;
    GifCoding &coding = EditCoding<GifCoding>(&image.metadata);
    coding.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    coding.indices = {3, 2, 1, 0, 0, 1, 2, 3};
    for (uint8_t index : coding.indices) {
        const uint8_t *rgb = coding.palette.data() + index * 3;
        image.bgr.insert(image.bgr.end(), {rgb[2], rgb[1], rgb[0]});
    }
    return image;
}

// Takes the colour as RGB but stores it blue first. The coding's indices stay as they were, which
// is how a test makes a pixel disagree with its table entry.
void SetPixel(Image *image, size_t pixel, uint8_t r, uint8_t g, uint8_t b) {
    image->bgr[pixel * 3] = b;
    image->bgr[pixel * 3 + 1] = g;
    image->bgr[pixel * 3 + 2] = r;
}

// The first `entries` colours of a written GIF's global table, RGB.
std::vector<uint8_t> TableOf(const std::vector<uint8_t> &gif, size_t entries) {
    // The global table starts at byte 13, after the 6-byte signature and the 7-byte screen
    // descriptor. The file must hold at least `entries` colours there, since the range isn't
    // checked.
    return std::vector<uint8_t>(gif.begin() + 13, gif.begin() + 13 + entries * 3);
}

// Compares the colours of the first frame only, so callers check alpha, placement and later frames
// themselves. Transparent pixels are compared too, so their colours must survive the trip. The
// checks are EXPECTs: after a failure the test goes on with whatever was read.
Image WriteAndReadBack(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *gif) {
    std::string error;
    EXPECT_TRUE(EncodeGif(image, settings, gif, &error)) << error;
    Image back;
    EXPECT_TRUE(DecodeGif(*gif, &back, &error)) << error;
    EXPECT_EQ(back.bgr, image.bgr);
    return back;
}

TEST(GifEncoder, TheTableKeepsItsOrderOrIsNumberedByAppearance) {
    // The source order can be kept as long as each index still maps to a single colour, even if
    // two indices share one. Once pixels 0 and 7, both index 3, differ, it can't: the table then
    // starts with the colours of pixels 0 to 3, and pixel 7's new colour comes fifth, beyond the
    // four compared.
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
        {"not from a GIF: by appearance", [](Image *image) { image->metadata.coding = nullptr; },
         {100, 110, 120, 70, 80, 90, 40, 50, 60, 10, 20, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes its image in place, so each starts from a fresh one.
        Image image = FourColourGif();
        c.change(&image);
        std::vector<uint8_t> gif;
        WriteAndReadBack(image, EncodeSettingsFor(kGifFormat), &gif);
        EXPECT_EQ(TableOf(gif, 4), c.table);
    }
}

TEST(GifEncoder, TransparencyHasOneEntryOfItsOwn) {
    Image image = FourColourGif();
    image.metadata.coding = nullptr;
    // Pixels 1 and 6 are the two that had index 2, so they share one colour, and a single
    // transparent entry can give both back exactly.
    image.alpha = {255, 0, 255, 255, 255, 255, 0, 255};
    std::vector<uint8_t> gif;
    Image back = WriteAndReadBack(image, EncodeSettingsFor(kGifFormat), &gif);
    EXPECT_EQ(back.alpha, image.alpha);
    EXPECT_EQ(CodingOf<GifCoding>(back.metadata)->transparentIndex, 1);  // the second colour met

    // A transparent pixel whose source index is not the transparent one.
    image = FourColourGif();
    // Index 2 belongs to pixels 1 and 6, but alpha clears only pixel 1. Writing the source indices
    // unchanged would make the opaque pixel 6 transparent as well, so it needs a different entry.
    EditCoding<GifCoding>(&image.metadata).transparentIndex = 2;
    image.alpha = {255, 0, 255, 255, 255, 255, 255, 255};
    back = WriteAndReadBack(image, EncodeSettingsFor(kGifFormat), &gif);
    EXPECT_EQ(back.alpha, image.alpha);
}

TEST(GifEncoder, RefusesWhatAGifCannotHoldExactly) {
    Image image;
    image.width = 257;
    image.height = 1;
    // Blue holds the low byte of i and green the high one, so i = 256 gives blue 0, green 1 and
    // differs from i = 0: all 257 colours are distinct.
    for (int i = 0; i < 257; ++i) image.bgr.insert(image.bgr.end(), {uint8_t(i), uint8_t(i >> 8), 7});
    std::vector<uint8_t> gif;
    std::string error;
    EXPECT_FALSE(EncodeGif(image, EncodeSettingsFor(kGifFormat), &gif, &error));
    EXPECT_EQ(error, "the image has 257 colours, more than a GIF holds; write .png or .webp instead");

    // 255 colours and a transparent entry fit; one colour more does not.
    image.alpha.assign(257, 255);
    // Two clear pixels share one entry: 255 opaque colours + 1 = 256, a full table.
    image.alpha[0] = image.alpha[1] = 0;
    EXPECT_TRUE(EncodeGif(image, EncodeSettingsFor(kGifFormat), &gif, &error)) << error;
    // Now 256 opaque colours and the transparent entry make 257; the message counts that entry as
    // a colour.
    image.alpha[1] = 255;
    EXPECT_FALSE(EncodeGif(image, EncodeSettingsFor(kGifFormat), &gif, &error));
    EXPECT_EQ(error, "the image has 257 colours, more than a GIF holds; write .png or .webp instead");

    image.alpha.assign(257, 255);
    // There are still too many colours here, yet the error expected is the one about partial
    // transparency, so that must be reported ahead of the colour count.
    image.alpha[5] = 128;
    EXPECT_FALSE(EncodeGif(image, EncodeSettingsFor(kGifFormat), &gif, &error));
    EXPECT_NE(error.find("partly transparent"), std::string::npos) << error;
}

TEST(GifEncoder, KeepsLoopDelayAndInterlaceAndCommentsUnlessStripped) {
    Image image = FourColourGif();
    image.animation.loopCount = 3;
    // GIF delays are in hundredths of a second, so only multiples of 10 ms come back unchanged;
    // 2500 is stored as 250.
    image.placement.delayMs = 2500;
    EditCoding<GifCoding>(&image.metadata).interlaced = true;
    // 300 + 1 + 3 = 304 bytes, more than the 255 one sub-block can carry, with a NUL inside that
    // must not end the comment early.
    image.metadata.text = {{"Comment", std::string(300, 'c') + std::string(1, '\0') + "end"}};
    std::vector<uint8_t> gif;
    const Image back = WriteAndReadBack(image, EncodeSettingsFor(kGifFormat), &gif);
    EXPECT_EQ(back.animation.loopCount, 3);
    EXPECT_EQ(back.placement.delayMs, 2500);
    ASSERT_NE(CodingOf<GifCoding>(back.metadata), nullptr);
    EXPECT_TRUE(CodingOf<GifCoding>(back.metadata)->interlaced);
    // Built from iterators, not from a C string, so that NUL bytes stay searchable.
    const std::string bytes(gif.begin(), gif.end());
    // Sub-blocks of 255 and 49 bytes, the NUL within the second, then the end.
    const std::string second = std::string(1, 49) + std::string(45, 'c') + std::string(1, '\0') + "end";
    EXPECT_NE(bytes.find(std::string(1, '\xff') + std::string(255, 'c') + second + std::string(1, '\0')),
              std::string::npos);

    // The same image is written again with only the metadata choice changed, so the missing
    // comment is due to that choice.
    EncodeSettings strip = EncodeSettingsFor(kGifFormat);
    strip.metadata = ChooseMetadata(kGifFormat, StripBlocks());
    WriteAndReadBack(image, strip, &gif);
    EXPECT_EQ(std::string(gif.begin(), gif.end()).find("ccc"), std::string::npos);
}


// A frame of `width` x `height` from another format: colour (r, g, b) for
// each pixel p given by `colour(p)`, all opaque.
template <typename Colour>
Image PlainFrame(int32_t width, int32_t height, Colour colour) {
    // `colour(p)` returns 0xRRGGBB, whose low byte, blue, goes in first. Pixels are numbered row
    // by row, so p % width is the column. Alpha is left empty, which the tests take as opaque, and
    // no GIF coding is set.
    Image frame;
    frame.width = width;
    frame.height = height;
    for (int32_t p = 0; p < width * height; ++p) {
        const uint32_t rgb = colour(p);
        frame.bgr.insert(frame.bgr.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
    }
    return frame;
}

// Whether each frame of a GIF has a colour table of its own.
std::vector<bool> LocalTables(const std::vector<uint8_t> &gif) {
    // Bit 7 says whether a table follows, and the low three bits n give 2^(n+1) entries of 3
    // bytes. Flags 0x81 mean 3 << 2 = 12 bytes, four colours.
    const auto tableSize = [](uint8_t flags) { return (flags & 0x80) ? size_t{3} << ((flags & 7) + 1) : 0; };
    // Each sub-block is a length byte and that many data bytes; a zero length ends the chain. The
    // result is the position just after that zero.
    const auto skipSubBlocks = [&](size_t at) {
        while (at < gif.size() && gif[at] != 0) at += 1 + gif[at];
        return at + 1;
    };
    std::vector<bool> local;
    // Byte 10 holds the screen descriptor's flags, which give the size of the global table to step
    // over.
    size_t at = 13 + tableSize(gif[10]);
    while (at < gif.size() && gif[at] != 0x3B) {
        if (gif[at] == 0x21) {
            // An extension is its introducer, a label byte, then sub-blocks, so the chain starts
            // two bytes in.
            at = skipSubBlocks(at + 2);
            continue;
        }
        local.push_back((gif[at + 9] & 0x80) != 0);
        // Steps over the 10-byte image descriptor, the local table if there is one, and the byte
        // with the LZW code size, to reach the pixel data's sub-blocks.
        at = skipSubBlocks(at + 10 + tableSize(gif[at + 9]) + 1);
    }
    return local;
}

Image ThreeFrames() {
    Image image = FourColourGif();
    image.placement.delayMs = 100;
    image.placement.disposal = FrameDisposal::Keep;
    image.animation.canvasWidth = 9;
    image.animation.canvasHeight = 7;
    image.animation.loopCount = 4;
    // Colours go by column: 0x000000, 0x102030 and 0x204060. None is in the first frame's table,
    // so this frame needs its own.
    Image second = PlainFrame(3, 5, [](int32_t p) { return uint32_t(p % 3) * 0x102030u; });
    second.alpha.assign(15, 255);
    // Pixels 4 and 7 both lie in the middle column, in rows 1 and 2.
    second.alpha[4] = second.alpha[7] = 0;
    // At left 6 and top 2, a 3 x 5 frame ends exactly at the 9 x 7 canvas's right and bottom
    // edges.
    second.placement = {6, 2, 70, FrameDisposal::Previous, true};
    Image third = FourColourGif();  // the first's table: the global one serves it
    third.placement = {1, 5, -1, FrameDisposal::Background, true};
    image.laterFrames = {second, third};
    return image;
}

TEST(GifEncoder, WritesEveryFrameInItsPlaceWithItsTimingAndColours) {
    const Image image = ThreeFrames();
    std::vector<uint8_t> gif;
    std::string error;
    ASSERT_TRUE(EncodeGif(image, EncodeSettingsFor(kGifFormat), &gif, &error)) << error;
    Image back;
    ASSERT_TRUE(DecodeGif(gif, &back, &error)) << error;
    // Must be an ASSERT, since the loop below indexes laterFrames by this count.
    ASSERT_EQ(back.frameCount(), 3u);
    EXPECT_EQ(back.animation.canvasWidth, 9);
    EXPECT_EQ(back.animation.canvasHeight, 7);
    EXPECT_EQ(back.animation.loopCount, 4);
    const int32_t delays[3] = {100, 70, 0};  // the third's disposal needs a graphic control, which states 0
    for (size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const Image &had = f == 0 ? image : image.laterFrames[f - 1];
        const Image &got = f == 0 ? back : back.laterFrames[f - 1];
        EXPECT_EQ(got.width, had.width);
        EXPECT_EQ(got.height, had.height);
        EXPECT_EQ(got.placement.left, had.placement.left);
        EXPECT_EQ(got.placement.top, had.placement.top);
        EXPECT_EQ(got.placement.delayMs, delays[f]);
        EXPECT_EQ(got.placement.disposal, had.placement.disposal);
        EXPECT_EQ(got.alpha, had.alpha);
        for (size_t p = 0; p < had.bgr.size() / 3; ++p) {
            // A clear pixel's colour isn't compared, because all clear pixels of a frame share one
            // table entry. Empty alpha means every pixel is opaque.
            if (!had.alpha.empty() && had.alpha[p] == 0) continue;
            EXPECT_TRUE(std::equal(had.bgr.begin() + p * 3, had.bgr.begin() + p * 3 + 3, got.bgr.begin() + p * 3))
                << "pixel " << p;
        }
    }
    // The third frame has no table of its own: the second's alone is local.
    EXPECT_EQ(LocalTables(gif), (std::vector<bool>{false, true, false}));
}

TEST(GifEncoder, CountsPlaysAsNetscapeRepeats) {
    // plays -> the NETSCAPE2.0 repeats written (-1: no block), and back.
    const int cases[][3] = {{-1, -1, -1}, {0, 0, 0}, {1, -1, -1}, {2, 1, 2}, {70000, 65535, 65536}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        Image image = ThreeFrames();
        image.animation.loopCount = c[0];
        std::vector<uint8_t> gif;
        Image back = WriteAndReadBack(image, EncodeSettingsFor(kGifFormat), &gif);
        const std::string bytes(gif.begin(), gif.end());
        const size_t block = bytes.find("NETSCAPE2.0");
        // The 11-byte name is followed by a length byte and an id byte, so the count is at 13 and
        // 14, low byte first. Without the casts a signed 0xFF char would become -1. Repeats are
        // one fewer than plays: 2 plays give 1, while 70000 would need 69999 and is capped at
        // 65535, read back as 65536 plays. Zero means endless both ways.
        const int repeats = block == std::string::npos ? -1 : uint8_t(bytes[block + 13]) | uint8_t(bytes[block + 14]) << 8;
        EXPECT_EQ(repeats, c[1]);
        EXPECT_EQ(back.animation.loopCount, c[2]);
    }
}

TEST(GifEncoder, PagesGoOnAScreenOfTheLargestEachClearedBeforeTheNext) {
    Image image = PlainFrame(4, 2, [](int32_t p) { return uint32_t(p) * 0x010101u; });
    // Neither page is given a canvas, delay or disposal. The screen takes the largest width, 4,
    // and the largest height, 5, from different pages. Without clearing, the first page's fourth
    // column would stay visible beside the narrower second one.
    image.laterFrames = {PlainFrame(3, 5, [](int32_t p) { return uint32_t(p) * 0x020000u; })};
    std::vector<uint8_t> gif;
    const Image back = WriteAndReadBack(image, EncodeSettingsFor(kGifFormat), &gif);
    EXPECT_EQ(back.animation.canvasWidth, 4);
    EXPECT_EQ(back.animation.canvasHeight, 5);
    ASSERT_EQ(back.frameCount(), 2u);
    EXPECT_EQ(back.placement.disposal, FrameDisposal::Background);
    EXPECT_EQ(back.laterFrames[0].placement.disposal, FrameDisposal::Background);
    // The helper compared the first page only.
    EXPECT_EQ(back.laterFrames[0].bgr, image.laterFrames[0].bgr);
}

TEST(GifEncoder, RefusesAFrameItCannotHoldAndNamesIt) {
    // Each change is made to the second frame of ThreeFrames. Its clear pixels 4 and 7 are what
    // make `blend = false` impossible to write, and its width of 3 at left 65533 reaches 65536,
    // one past the limit.
    struct Case {
        const char *error;
        void (*change)(Image *second);
    } cases[] = {
        {"frame 2 of 3 has 257 colours, more than a GIF holds; write .png or .webp instead", [](Image *second) {
             *second = PlainFrame(257, 1, [](int32_t p) { return uint32_t(p) * 0x010001u; });
         }},
        {"frame 2 of 3 is partly transparent, and a GIF's pixels are either transparent or opaque; "
         "write .png or .webp instead", [](Image *second) { second->alpha[3] = 17; }},
        {"frame 2 of 3 replaces what is beneath it, its transparent pixels too, which a GIF frame cannot; "
         "write .webp instead", [](Image *second) { second->placement.blend = false; }},
        {"frame 2 of 3 lies partly left of or above the canvas, where a GIF cannot place it; "
         "write .png or .webp instead", [](Image *second) { second->placement.top = -1; }},
        {"the frames are too large for a GIF (at most 65535 pixels a side); write .png instead",
         [](Image *second) { second->placement.left = 65533; }},
    };
    for (const Case &c : cases) {
        Image image = ThreeFrames();
        c.change(&image.laterFrames[0]);
        // Filled beforehand so that the check below proves a refusal empties the output instead of
        // leaving old bytes.
        std::vector<uint8_t> gif = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(EncodeGif(image, EncodeSettingsFor(kGifFormat), &gif, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(gif.empty());
    }
    // Opaque, a frame that replaces its rectangle looks as one drawn over it.
    Image image = ThreeFrames();
    // The third frame has no alpha, so replacing and drawing over give the same picture and the
    // write succeeds.
    image.laterFrames[1].placement.blend = false;
    std::vector<uint8_t> gif;
    std::string error;
    EXPECT_TRUE(EncodeGif(image, EncodeSettingsFor(kGifFormat), &gif, &error)) << error;
}

}  // namespace
