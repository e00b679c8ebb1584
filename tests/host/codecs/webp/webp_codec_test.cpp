// What the WebP codec keeps when it writes and reads back its own files
// (the script test covers files made by cwebp, img2webp and exiftool): the
// quality read off a lossy frame's quantisers, the metadata chunks byte for
// byte, `strip`, an animation's frames as they were; and frames WebP cannot
// hold as they are (odd offsets, GIF's "previous" disposal, past the
// canvas, pages of several sizes) shown by libwebp's own animation decoder
// as the input's viewer shows them; an opaque lossy still as libwebp
// writes it alone.
#include <gtest/gtest.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/webp/webp_format.h"
#include "host/codecs/webp/webp_coding.h"
#include "tests/support/edit_coding.h"
#include "tests/support/encode_settings.h"

namespace {

// Smooth colour with a little texture, so that the encoder's segments
// differ as they do in a photo.
Image Gradient() {
    // At 64 x 48 no channel wraps: blue peaks at 63 * 4 = 252, green stays at or below 47 * 5 + 6
    // = 241, and red falls no lower than 255 - 126 - 47 = 82. A larger image would wrap in the
    // casts and bring hard edges into the smooth colour.
    Image image;
    image.width = 64;
    image.height = 48;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            image.bgr.push_back(static_cast<uint8_t>(x * 4));
            image.bgr.push_back(static_cast<uint8_t>(y * 5 + (x * y) % 7));
            image.bgr.push_back(static_cast<uint8_t>(255 - x * 2 - y));
        }
    return image;
}

// Encodes to memory and decodes the result. A helper that returns a value cannot use ASSERT, so a
// failure is only recorded here and the caller still gets an image; callers check what they
// dereference.
Image RoundTrip(const Image &image, const EncodeSettings &settings) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeWebP(image, settings, &bytes, &error)) << error;
    Image back;
    EXPECT_TRUE(DecodeWebP(bytes, &back, &error)) << error;
    return back;
}

TEST(WebPCodec, LossyQualityIsReadBackNearTheOneWritten) {
    for (int quality : {5, 20, 50, 75, 90, 100}) {
        EncodeSettings settings = EncodeSettingsFor(kWebPFormat);
        settings.quality = quality;
        const Image back = RoundTrip(Gradient(), settings);
        // The next line dereferences this pointer, so a missing coding has to end the test here.
        ASSERT_NE(CodingOf<WebPCoding>(back.metadata), nullptr) << quality;
        const WebPCoding coding = *CodingOf<WebPCoding>(back.metadata);
        EXPECT_TRUE(coding.lossy) << quality;
        // The quality is estimated from the quantisers and not stored as a number, hence a
        // tolerance: 50 may read back as 47 to 53.
        EXPECT_LE(std::abs(coding.quality - quality), 3) << "written at " << quality << ", read " << coding.quality;
    }
    // No quality is set this time, and the format's default settings are expected to give a
    // lossless file.
    const Image lossless = RoundTrip(Gradient(), EncodeSettingsFor(kWebPFormat));
    ASSERT_NE(CodingOf<WebPCoding>(lossless.metadata), nullptr);
    EXPECT_FALSE(CodingOf<WebPCoding>(lossless.metadata)->lossy);
}

// An opaque lossy still is libwebp's own bytes at that quality, however
// filterhost spreads the work (its conversion to YUV goes in bands of rows
// on several threads, the last band here odd, and libwebp's rows too).
TEST(WebPCodec, OpaqueLossyStillIsLibwebpsOwnBytes) {
    struct Case {
        int width, height, quality;
    };
    // The sizes mix odd and even: 333 x 301 is odd both ways, 64 x 200 even both ways, and 1000 x
    // 65 odd in height only, so chroma halving meets a lone last column and a lone last row.
    for (const Case &c : {Case{333, 301, 80}, Case{64, 200, 40}, Case{1000, 65, 95}}) {
        Image image;
        image.width = c.width;
        image.height = c.height;
        uint32_t noise = 7;
        for (int i = 0; i < c.width * c.height; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, and the seed is fixed, so each run encodes
            // the same pixels. The top bits used below add 0 to 15 to blue and 0 to 31 to green.
            noise = noise * 1103515245u + 12345u;
            const int x = i % c.width, y = i / c.width;
            image.bgr.push_back(static_cast<uint8_t>(x + (noise >> 28)));
            image.bgr.push_back(static_cast<uint8_t>(y * 3 + (noise >> 27)));
            image.bgr.push_back(static_cast<uint8_t>((x * y) >> 4));
        }
        EncodeSettings settings = EncodeSettingsFor(kWebPFormat);
        settings.quality = c.quality;
        std::vector<uint8_t> ours;
        std::string error;
        ASSERT_TRUE(EncodeWebP(image, settings, &ours, &error)) << error;
        uint8_t *theirs = nullptr;
        // The rows are packed without padding, so the stride is three bytes times the width. If
        // libwebp failed it would return a size of 0, and the comparison would be against an empty
        // vector.
        const size_t size =
            WebPEncodeBGR(image.bgr.data(), c.width, c.height, c.width * 3, static_cast<float>(c.quality), &theirs);
        EXPECT_EQ(ours, std::vector<uint8_t>(theirs, theirs + size)) << c.width << " x " << c.height;
        // The buffer was allocated by libwebp, so libwebp's own function releases it.
        WebPFree(theirs);
    }
}

// A profile header is all ColourSpaceOf looks at: size, "acsp", the space.
std::vector<uint8_t> Profile(const char *space) {
    // The size field is big-endian in bytes 0 to 3; 132 fits in one byte, so setting byte 3 is
    // enough. `space` must hold at least four characters, which is why "RGB " carries a trailing
    // blank.
    std::vector<uint8_t> profile(132, 0);
    profile[3] = 132;
    std::copy(space, space + 4, profile.begin() + 16);
    std::copy("acsp", "acsp" + 4, profile.begin() + 36);
    return profile;
}

TEST(WebPCodec, MetadataChunksComeBackAsTheyWereUnlessStripped) {
    Image image = Gradient();
    image.metadata.iccProfile = Profile("RGB ");
    image.metadata.exif = {'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0};
    // This text is 37 bytes long, an odd size, which RIFF pads to an even one. Comparing it whole
    // also shows that the padding byte does not come back as part of the metadata.
    image.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const ImageMetadata back = RoundTrip(image, EncodeSettingsFor(kWebPFormat)).metadata;
    EXPECT_EQ(back.iccProfile, image.metadata.iccProfile);
    EXPECT_EQ(back.exif, image.metadata.exif);
    EXPECT_EQ(back.xmp, image.metadata.xmp);

    EncodeSettings strip = EncodeSettingsFor(kWebPFormat);
    strip.metadata = ChooseMetadata(kWebPFormat, StripBlocks());
    const ImageMetadata stripped = RoundTrip(image, strip).metadata;
    EXPECT_TRUE(stripped.iccProfile.empty() && stripped.exif.empty() && stripped.xmp.empty());

    // The pixels are BGR, which a CMYK profile cannot describe, so the profile is expected to be
    // left out while the encoding itself still succeeds.
    image.metadata.iccProfile = Profile("CMYK");
    EXPECT_TRUE(RoundTrip(image, EncodeSettingsFor(kWebPFormat)).metadata.iccProfile.empty());
}

// A frame of `seed`'s colours; with holes, every third column transparent:
// alpha of 0 and 255 alone, so that blending needs no rounding.
Image Frame(int width, int height, int seed, bool holes, FramePlacement placement) {
    Image frame;
    frame.width = width;
    frame.height = height;
    for (int i = 0; i < width * height; ++i) {
        // The casts wrap modulo 256, which is harmless here: the seed only has to make frames
        // differ, so that a pixel taken from the wrong frame is noticed.
        frame.bgr.push_back(static_cast<uint8_t>(seed * 40 + i));
        frame.bgr.push_back(static_cast<uint8_t>(seed * 90 + i * 3));
        frame.bgr.push_back(static_cast<uint8_t>(255 - seed * 20 - i));
        // The first modulo gives the column, the second picks columns 1, 4, 7 and so on. Without
        // holes the alpha stays empty, which Play reads as opaque everywhere.
        if (holes) frame.alpha.push_back(i % width % 3 == 1 ? 0 : 255);
    }
    frame.placement = placement;
    return frame;
}

// The defaults describe a frame that is blended over the canvas and left there; the delay is the
// same 50 ms for every frame built here.
FramePlacement At(int left, int top, FrameDisposal disposal = FrameDisposal::Keep, bool blend = true) {
    FramePlacement placement;
    placement.left = left;
    placement.top = top;
    placement.delayMs = 50;
    placement.disposal = disposal;
    placement.blend = blend;
    return placement;
}

// The first frame becomes the image itself and carries the animation's fields; the rest move into
// laterFrames. `frames` must not be empty, and a canvas of 0 x 0 marks the images as pages.
Image Animated(int canvasWidth, int canvasHeight, std::vector<Image> frames) {
    // This leaves the first element moved from, so the range taken below starts at the second.
    Image image = std::move(frames.front());
    image.animation.canvasWidth = canvasWidth;
    image.animation.canvasHeight = canvasHeight;
    image.animation.loopCount = 0;
    image.laterFrames.assign(std::make_move_iterator(frames.begin() + 1), std::make_move_iterator(frames.end()));
    return image;
}

using Canvases = std::vector<std::vector<uint8_t>>;  // RGBA, after each frame shows

// The canvas after each frame as the input's viewer shows it; pages each
// alone at the corner of a canvas as large as the largest.
Canvases Play(const Image &image) {
    std::vector<const Image *> frames{&image};
    for (const Image &frame : image.laterFrames) frames.push_back(&frame);
    const bool pages = image.animation.canvasWidth == 0;
    int width = image.animation.canvasWidth, height = image.animation.canvasHeight;
    for (const Image *frame : frames)
        if (pages) width = std::max(width, frame->width), height = std::max(height, frame->height);
    // The canvas starts fully transparent; the animation's background colour plays no part in what
    // is shown.
    std::vector<uint8_t> canvas(width * height * 4, 0);
    Canvases shown;
    for (const Image *frame : frames) {
        // Clearing after each page and not blending keeps one page from showing through the next:
        // an 8 x 16 page after a 20 x 10 one leaves nothing of the wider page at its side.
        const FramePlacement p = pages ? At(0, 0, FrameDisposal::Background, false) : frame->placement;
        // Taken before the frame is drawn, since "previous" disposal must bring back exactly this
        // state.
        const std::vector<uint8_t> before = canvas;
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                const int cx = p.left + x, cy = p.top + y, i = y * frame->width + x;
                // Clips at the right and bottom only, so offsets must not be negative. A 10 x 8
                // frame at (9, 7) on a 16 x 12 canvas keeps its first 7 columns and 5 rows.
                if (cx >= width || cy >= height) continue;
                const uint8_t alpha = frame->alpha.empty() ? 255 : frame->alpha[i];
                // With alpha limited to 0 and 255, blending is a choice between keeping the canvas
                // pixel and replacing it. An unblended frame writes its transparent pixels too,
                // and so punches holes.
                if (p.blend && alpha == 0) continue;
                uint8_t *to = &canvas[(cy * width + cx) * 4];
                // Reverses BGR into RGB: c = 0 reads offset 2, which is red.
                for (int c = 0; c < 3; ++c) to[c] = frame->bgr[i * 3 + 2 - c];
                to[3] = alpha;
            }
        // Recorded before disposal, which takes effect only once the frame's time is over and so
        // shows first in the next canvas.
        shown.push_back(canvas);
        if (p.disposal == FrameDisposal::Previous) canvas = before;
        // Clears the frame's own rectangle, cut to the canvas, and not the whole canvas.
        if (p.disposal == FrameDisposal::Background)
            for (int y = p.top; y < std::min(height, p.top + frame->height); ++y)
                for (int x = p.left; x < std::min(width, p.left + frame->width); ++x)
                    std::fill_n(&canvas[(y * width + x) * 4], 4, 0);
    }
    return shown;
}

// The canvases libwebp's animation decoder shows for a file.
Canvases PlayWebP(const std::vector<uint8_t> &bytes) {
    // WebPData only points at the bytes, so `bytes` has to outlive the decoder.
    const WebPData data = {bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // This mode does not premultiply colour by alpha, so the values compare directly with those
    // Play writes.
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
    Canvases shown;
    WebPAnimInfo info;
    // An unreadable file gives an empty list, which the caller's comparison of frame counts then
    // reports.
    if (decoder == nullptr || !WebPAnimDecoderGetInfo(decoder, &info)) return shown;
    uint8_t *canvas = nullptr;
    int timestamp = 0;
    // The canvas belongs to the decoder and is reused by the next call, so each one is copied out
    // at once. The timestamp is required by the call but not compared.
    while (WebPAnimDecoderGetNext(decoder, &canvas, &timestamp))
        shown.emplace_back(canvas, canvas + info.canvas_width * info.canvas_height * 4);
    WebPAnimDecoderDelete(decoder);
    return shown;
}

// Colour matters only where a pixel shows.
Canvases Visible(Canvases canvases) {
    // Play zeroes cleared pixels but keeps the colour under transparent pixels of an unblended
    // frame, and a decoder may choose otherwise. Zeroing both sides alike leaves only visible
    // differences.
    for (std::vector<uint8_t> &canvas : canvases)
        for (size_t i = 0; i < canvas.size(); i += 4)
            if (canvas[i + 3] == 0) std::fill_n(&canvas[i], 3, 0);
    return canvases;
}

// These frames are ones WebP can hold directly: even offsets, rectangles inside the 24 x 18
// canvas, and no "previous" disposal. That is why each placement can be expected back unchanged.
TEST(WebPCodec, AnimationComesBackFrameByFrame) {
    std::vector<Image> frames;
    frames.push_back(Frame(24, 18, 1, false, At(0, 0, FrameDisposal::Keep, false)));
    frames.push_back(Frame(10, 6, 2, true, At(4, 2, FrameDisposal::Background, true)));
    frames.push_back(Frame(14, 8, 3, false, At(10, 10, FrameDisposal::Keep, false)));
    // The coding travels with the frame's metadata, so one file mixes lossless and lossy frames
    // under default settings. The reference must be used before the frames are moved into the
    // animation below.
    WebPCoding &lossy = EditCoding<WebPCoding>(&frames[2].metadata);
    lossy.lossy = true;
    lossy.quality = 80;
    Image image = Animated(24, 18, std::move(frames));
    // Set after Animated, which resets the loop count to 0.
    image.animation.loopCount = 7;
    image.animation.background = 0x80FF2010;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeWebP(image, EncodeSettingsFor(kWebPFormat), &bytes, &error)) << error;
    Image back;
    ASSERT_TRUE(DecodeWebP(bytes, &back, &error)) << error;
    // The loop below indexes laterFrames, so a wrong count must stop the test.
    ASSERT_EQ(back.laterFrames.size(), 2u);
    EXPECT_EQ(back.animation.canvasWidth, 24);
    EXPECT_EQ(back.animation.canvasHeight, 18);
    EXPECT_EQ(back.animation.loopCount, 7);
    EXPECT_EQ(back.animation.background, 0x80FF2010u);
    for (size_t i = 0; i < 3; ++i) {
        const Image &want = i == 0 ? image : image.laterFrames[i - 1];
        const Image &got = i == 0 ? back : back.laterFrames[i - 1];
        EXPECT_EQ(got.width, want.width) << i;
        EXPECT_EQ(got.height, want.height) << i;
        EXPECT_EQ(got.placement.left, want.placement.left) << i;
        EXPECT_EQ(got.placement.top, want.placement.top) << i;
        EXPECT_EQ(got.placement.delayMs, want.placement.delayMs) << i;
        EXPECT_EQ(got.placement.disposal, want.placement.disposal) << i;
        EXPECT_EQ(got.placement.blend, want.placement.blend) << i;
        ASSERT_NE(CodingOf<WebPCoding>(got.metadata), nullptr) << i;
        EXPECT_EQ(CodingOf<WebPCoding>(got.metadata)->lossy, i == 2) << i;
        // Only the first two frames are lossless and can match exactly; the third is checked by
        // its quality after the loop.
        if (i < 2) {
            EXPECT_TRUE(got.bgr == want.bgr && got.alpha == want.alpha) << "lossless frame " << i;
        }
    }
    EXPECT_NEAR(CodingOf<WebPCoding>(back.laterFrames[1].metadata)->quality, 80, 3);
}

struct ShownCase {
    const char *name;
    int canvasWidth, canvasHeight;  // 0 x 0: pages
    std::vector<Image> frames;
};

TEST(WebPCodec, FramesWebPCannotHoldAsTheyAreShowAsTheInputsDo) {
    using D = FrameDisposal;
    // WebP stores offsets halved, so (3, 5) or (11, 9) cannot be written as they stand. The first
    // two cases follow such frames, or a restored canvas, with further frames, so that a wrong
    // disposal shows up later.
    const ShownCase cases[] = {
        {"odd offsets, blended and not, cleared after",
         21,
         17,
         {Frame(21, 17, 1, false, At(0, 0)), Frame(9, 7, 2, true, At(3, 5)),
          Frame(5, 5, 3, true, At(7, 1, D::Background, false)), Frame(6, 4, 4, true, At(1, 1)),
          Frame(4, 3, 5, true, At(11, 9, D::Background, true)), Frame(3, 3, 6, false, At(2, 2))}},
        {"the canvas put back",
         16,
         12,
         {Frame(16, 12, 1, false, At(0, 0)), Frame(8, 6, 2, true, At(2, 2, D::Previous)),
          Frame(6, 6, 3, true, At(6, 4, D::Previous, false)), Frame(4, 4, 4, true, At(8, 2))}},
        {"past the canvas's edge", 16, 12, {Frame(10, 8, 1, true, At(0, 0)), Frame(10, 8, 2, true, At(9, 7))}},
        {"one frame, a corner of its canvas", 16, 12, {Frame(6, 4, 1, true, At(3, 5))}},
        {"pages of several sizes", 0, 0, {Frame(20, 10, 1, false, At(0, 0)), Frame(8, 16, 2, true, At(0, 0)),
                                          Frame(12, 12, 3, false, At(0, 0))}},
    };
    for (const ShownCase &c : cases) {
        const Image image = Animated(c.canvasWidth, c.canvasHeight, c.frames);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(EncodeWebP(image, EncodeSettingsFor(kWebPFormat), &bytes, &error)) << c.name << ": " << error;
        const Canvases want = Visible(Play(image)), got = Visible(PlayWebP(bytes));
        // Frames are compared one for one, so the encoder may neither merge nor add any in these
        // cases.
        ASSERT_EQ(got.size(), want.size()) << c.name;
        for (size_t i = 0; i < want.size(); ++i) {
            // Finds the first differing byte for the message. Four bytes make a pixel: on the
            // 21-wide canvas, byte 400 is pixel 100, in row 4, column 16.
            size_t at = 0;
            while (at < want[i].size() && got[i][at] == want[i][at]) ++at;
            EXPECT_EQ(at, want[i].size()) << c.name << ": frame " << i + 1 << " differs first at byte " << at;
        }
    }
}

}  // namespace
