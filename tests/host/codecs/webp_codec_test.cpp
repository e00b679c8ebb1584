// What the WebP codec keeps when it writes and reads back its own files
// (the script test covers files made by cwebp and exiftool): the quality
// read off a lossy frame's quantisers, the metadata chunks byte for byte,
// and `strip`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/codecs/format_table.h"

namespace {

// Smooth colour with a little texture, so that the encoder's segments
// differ as they do in a photo.
Image Gradient() {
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
        EncodeSettings settings;
        settings.jpegQuality = quality;
        const WebPCoding coding = RoundTrip(Gradient(), settings).metadata.webpCoding;
        EXPECT_TRUE(coding.present && coding.lossy) << quality;
        EXPECT_LE(std::abs(coding.quality - quality), 3) << "written at " << quality << ", read " << coding.quality;
    }
    const WebPCoding lossless = RoundTrip(Gradient(), EncodeSettings()).metadata.webpCoding;
    EXPECT_TRUE(lossless.present && !lossless.lossy);
}

// A profile header is all ColourSpaceOf looks at: size, "acsp", the space.
std::vector<uint8_t> Profile(const char *space) {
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
    image.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const ImageMetadata back = RoundTrip(image, EncodeSettings()).metadata;
    EXPECT_EQ(back.iccProfile, image.metadata.iccProfile);
    EXPECT_EQ(back.exif, image.metadata.exif);
    EXPECT_EQ(back.xmp, image.metadata.xmp);

    EncodeSettings strip;
    strip.strip = true;
    const ImageMetadata stripped = RoundTrip(image, strip).metadata;
    EXPECT_TRUE(stripped.iccProfile.empty() && stripped.exif.empty() && stripped.xmp.empty());

    image.metadata.iccProfile = Profile("CMYK");
    EXPECT_TRUE(RoundTrip(image, EncodeSettings()).metadata.iccProfile.empty());
}

}  // namespace
