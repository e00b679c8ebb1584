// What the JPEG encoder makes of metadata that did not come from a JPEG
// (the script test covers JPEG to JPEG): a density per metre, text items
// under other keywords, blocks too large for a segment, and `strip`.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "tests/support/encode_settings.h"

namespace {

Image GreyImage() {
    Image image;
    image.width = 16;
    image.height = 8;
    image.bgr.assign(size_t(16) * 8 * 3, 128);
    return image;
}

ImageMetadata RoundTrip(const Image &image, const EncodeSettings &settings = EncodeSettingsFor(kJpegFormat)) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeJpeg(image, settings, &bytes, &error)) << error;
    Image back;
    EXPECT_TRUE(DecodeJpeg(bytes, &back, &error)) << error;
    return back.metadata;
}

// A PNG's or BMP's density per metre is written per centimetre, truncated
// as ImageMagick writes it (11850 per metre gives 118, not 119); JFIF holds
// 1 to 65535.
TEST(JpegMetadata, DensityPerMetreWrittenPerCentimetre) {
    struct Case {
        uint32_t perMetre, perCentimetre;
    } cases[] = {{11811, 118}, {11850, 118}, {3937, 39}, {50, 1}, {7000000, 65535}};
    for (const Case &c : cases) {
        Image image = GreyImage();
        image.metadata.resolution = {ResolutionUnit::PerMetre, c.perMetre, c.perMetre};
        const Resolution back = RoundTrip(image).resolution;
        EXPECT_EQ(back.unit, ResolutionUnit::PerCentimetre) << c.perMetre;
        EXPECT_EQ(back.x, c.perCentimetre) << c.perMetre;
        EXPECT_EQ(back.y, c.perCentimetre) << c.perMetre;
    }
}

// Only a comment has a place in a JPEG; one longer than a segment is
// continued in the next, and reads back as two.
TEST(JpegMetadata, OnlyCommentsWrittenSplitAtTheSegmentSize) {
    Image image = GreyImage();
    const std::string longText(70000, 'c');
    image.metadata.text = {{"Title", "a title"}, {"Comment", "short"}, {"Author", "me"}, {"Comment", longText}};
    const std::vector<TextItem> back = RoundTrip(image).text;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].keyword, "Comment");
    EXPECT_EQ(back[0].text, "short");
    EXPECT_EQ(back[1].text + back[2].text, longText);
    EXPECT_EQ(back[1].text.size(), 65533u);
}

// EXIF cannot continue in a second segment: one too large is left out,
// and the image is still written with the rest.
TEST(JpegMetadata, ExifTooLargeForASegmentLeftOut) {
    Image image = GreyImage();
    image.metadata.exif.assign(70000, 0);
    std::copy_n("II*\0", 4, image.metadata.exif.begin());
    image.metadata.xmp = "<x:xmpmeta/>";
    const ImageMetadata back = RoundTrip(image);
    EXPECT_TRUE(back.exif.empty());
    EXPECT_EQ(back.xmp, "<x:xmpmeta/>");
}

TEST(JpegMetadata, StripWritesNone) {
    Image image = GreyImage();
    image.metadata.exif = {'M', 'M', 0, '*', 0, 0, 0, 8};
    image.metadata.xmp = "<x:xmpmeta/>";
    image.metadata.photoshop = {'8', 'B', 'I', 'M'};
    image.metadata.text = {{"Comment", "hello"}};
    image.metadata.resolution = {ResolutionUnit::PerInch, 300, 300};
    EncodeSettings settings = EncodeSettingsFor(kJpegFormat);
    settings.metadata = ChooseMetadata(kJpegFormat, StripBlocks());
    ImageMetadata back = RoundTrip(image, settings);
    EXPECT_TRUE(back.iccProfile.empty() && back.exif.empty() && back.xmp.empty() && back.photoshop.empty() &&
                back.text.empty() && back.resolution.unit == ResolutionUnit::None && back.colourChunks.empty());
    back = RoundTrip(image);
    EXPECT_EQ(back.exif, image.metadata.exif);
    EXPECT_EQ(back.photoshop, image.metadata.photoshop);
    EXPECT_EQ(back.resolution.x, 300u);
}

}  // namespace
