// What the TIFF codec keeps when it writes and reads back its own files
// (the script test covers files made by ImageMagick, tiffcp and exiftool):
// frames of an animation as pages at their places, and the JPEG quality
// estimated from the tables it wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/tiff/tiff_coding.h"
#include "tests/support/edit_coding.h"
#include "tests/support/encode_settings.h"

namespace {

// Pixels go in row by row as blue, green, red. The seed raises blue and lowers red, so frames made
// with different seeds differ: seed 50 starts with 50, 0, 205. Without alpha the alpha vector
// stays empty, so comparing it also checks that none appears.
Image Pattern(int32_t width, int32_t height, bool alpha, int seed) {
    Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The cast keeps the low eight bits: x 39 with seed 0 gives 273, stored as 17.
            image.bgr.push_back(static_cast<uint8_t>(x * 7 + seed));
            image.bgr.push_back(static_cast<uint8_t>(y * 5 + (x * y) % 11));
            image.bgr.push_back(static_cast<uint8_t>(255 - x - y * 3 - seed));
            if (alpha) image.alpha.push_back(static_cast<uint8_t>((x * 37 + y) % 256));
        }
    return image;
}

// The checks here are EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value. After a failure the caller still gets whatever `back` holds.
Image RoundTrip(const Image &image, const EncodeSettings &settings = EncodeSettingsFor(kTiffFormat)) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeTiff(image, settings, &bytes, &error)) << error;
    Image back;
    EXPECT_TRUE(DecodeTiff(bytes, &back, &error)) << error;
    return back;
}

TEST(TiffCodec, FramesOfAnAnimationBecomePagesAtTheirPlaces) {
    Image animation = Pattern(40, 30, false, 0);
    animation.animation.canvasWidth = 40;
    animation.animation.canvasHeight = 30;
    animation.laterFrames.push_back(Pattern(10, 12, true, 50));
    animation.laterFrames.back().placement.left = 5;
    animation.laterFrames.back().placement.top = 7;
    // Top is left at its default here, so a page offset on one axis alone is covered too.
    animation.laterFrames.push_back(Pattern(25, 3, false, 90));
    animation.laterFrames.back().placement.left = 13;
    // TIFF states a page's position in resolution units, so 13 pixels at 40 per centimetre is
    // 0.325 cm and has to come back as 13.
    animation.laterFrames.back().metadata.resolution = {ResolutionUnit::PerCentimetre, 40, 40};

    const Image back = RoundTrip(animation);
    // Fatal, because the loop below indexes two later frames.
    ASSERT_EQ(back.frameCount(), 3u);
    EXPECT_EQ(back.animation.canvasWidth, 0);  // pages, each its own size
    for (size_t i = 0; i < 3; ++i) {
        const Image &had = i == 0 ? animation : animation.laterFrames[i - 1];
        const Image &got = i == 0 ? back : back.laterFrames[i - 1];
        EXPECT_EQ(got.width, had.width) << i;
        EXPECT_EQ(got.height, had.height) << i;
        EXPECT_EQ(got.bgr, had.bgr) << i;
        EXPECT_EQ(got.alpha, had.alpha) << i;
        EXPECT_EQ(got.placement.left, had.placement.left) << i;
        EXPECT_EQ(got.placement.top, had.placement.top) << i;
    }
    // A page that states its resolution keeps it; its position is in it.
    EXPECT_EQ(back.laterFrames[1].metadata.resolution.unit, ResolutionUnit::PerCentimetre);
    EXPECT_EQ(back.laterFrames[1].metadata.resolution.x, 40u);
}

TEST(TiffCodec, JpegQualityIsReadBackAsTheOneWritten) {
    for (int quality : {10, 30, 60, 85, 95}) {
        // The quality doubles as the seed, so each pass has other pixels. They are not compared
        // afterwards, JPEG being lossy.
        Image image = Pattern(48, 32, false, quality);
        TiffCoding &written = EditCoding<TiffCoding>(&image.metadata);
        // 7 is TIFF's JPEG compression; `written` refers into the image's metadata, so these
        // settings reach the encoder.
        written.compression = 7;
        written.jpegQuality = quality;
        const Image back = RoundTrip(image);
        ASSERT_NE(CodingOf<TiffCoding>(back.metadata), nullptr);
        const TiffCoding coding = *CodingOf<TiffCoding>(back.metadata);
        EXPECT_EQ(coding.compression, 7) << quality;
        // One step either way is accepted: 85 may read back as 84, 85 or 86.
        EXPECT_LE(std::abs(coding.jpegQuality - quality), 1) << "written at " << quality << ", read "
                                                              << coding.jpegQuality;
    }
}

TEST(TiffCodec, StripWritesNoMetadataButKeepsTheCompression) {
    Image image = Pattern(16, 16, false, 3);
    image.metadata.xmp = "<x:xmpmeta/>";
    image.metadata.text.push_back({"Comment", "kept unless stripped"});
    image.metadata.resolution = {ResolutionUnit::PerInch, 300, 300};
    EditCoding<TiffCoding>(&image.metadata).compression = 32773;  // PackBits
    // The default settings come first: they show that these blocks survive a round trip, so their
    // absence below is the strip's doing.
    const Image kept = RoundTrip(image);
    EXPECT_EQ(kept.metadata.xmp, image.metadata.xmp);
    ASSERT_EQ(kept.metadata.text.size(), 1u);
    EXPECT_EQ(kept.metadata.text[0].text, "kept unless stripped");
    EncodeSettings strip = EncodeSettingsFor(kTiffFormat);
    strip.metadata = ChooseMetadata(kTiffFormat, StripBlocks());
    const Image stripped = RoundTrip(image, strip);
    EXPECT_TRUE(stripped.metadata.xmp.empty());
    EXPECT_TRUE(stripped.metadata.text.empty());
    EXPECT_EQ(stripped.metadata.resolution.unit, ResolutionUnit::None);
    ASSERT_NE(CodingOf<TiffCoding>(stripped.metadata), nullptr);
    // LZW is what an image without a TIFF coding gets, so PackBits here shows that the input's
    // coding was still followed.
    EXPECT_EQ(CodingOf<TiffCoding>(stripped.metadata)->compression, 32773);
}

}  // namespace
