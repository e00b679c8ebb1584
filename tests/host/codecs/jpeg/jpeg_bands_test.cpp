// JPEG rows that stream in bands: decoded in stripes and handed on band by
// band, and coded in stripes from rows that keep coming. The pixels and
// the bytes are the whole-image codecs'; a file cut short fails before its
// last row is given; rows that stop early end the coding.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/shared/parallel_work.h"
#include "tests/support/encode_settings.h"
#include "tests/support/memory_bytes.h"

namespace {

// Large enough for stripes (a million pixels each), not whole MCUs.
constexpr int32_t kWidth = 1203, kHeight = 1801;

Image Photo() {
    Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.bgr.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                image.bgr[(static_cast<size_t>(y) * kWidth + x) * 3 + c] =
                    static_cast<uint8_t>((x * (c + 1) + y * 3 + (x * y) % 37) & 0xFF);
    return image;
}

EncodeSettings Settings() {
    EncodeSettings settings = EncodeSettingsFor(kJpegFormat);
    settings.quality = 90;
    settings.metadata = ChooseMetadata(kJpegFormat, KeptBlocks());
    return settings;
}

const std::vector<uint8_t> &PhotoJpeg() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(EncodeJpeg(Photo(), Settings(), &out, &error)) << error;
        return out;
    }();
    return bytes;
}

// Every band given, in order, as rows; the number of bands in *bands.
bool DecodeBands(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *rows, int *bands, std::string *error,
                 int wantedBands = -1) {
    MemorySource source(bytes);
    RowLayout layout;
    ImageMetadata metadata;
    std::unique_ptr<RowDecoder> decoder = OpenJpegRows(source, &layout, &metadata, error);
    if (decoder == nullptr) return false;
    EXPECT_TRUE(decoder->DecodesInBands());
    *bands = 0;
    return decoder->DecodeInBands(
        [&](const uint8_t *bgr, size_t stride, int32_t count) {
            for (int32_t r = 0; r < count; ++r)
                rows->insert(rows->end(), bgr + r * stride, bgr + r * stride + layout.width * 3);
            return ++*bands != wantedBands;
        },
        error);
}

class JpegBands : public ::testing::Test {
protected:
    void SetUp() override {
        if (MostParallelParts() < 2) GTEST_SKIP() << "one processor: JPEG rows stream one at a time";
    }
};

TEST_F(JpegBands, SameRowsAsTheWholeImageDecoderBandByBand) {
    Image whole;
    std::string error;
    ASSERT_TRUE(DecodeJpeg(PhotoJpeg(), &whole, &error)) << error;
    std::vector<uint8_t> rows;
    int bands = 0;
    ASSERT_TRUE(DecodeBands(PhotoJpeg(), &rows, &bands, &error)) << error;
    EXPECT_GE(bands, 2);
    EXPECT_TRUE(whole.bgr == rows);
}

// Cut among the rows, or just before the end marker: the last band is
// never given, so the plug-in never finishes an image that then fails.
TEST_F(JpegBands, ACutFileFailsBeforeItsLastRow) {
    const std::vector<uint8_t> &bytes = PhotoJpeg();
    for (size_t cut : {bytes.size() / 2, bytes.size() - 2}) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
        std::vector<uint8_t> rows;
        int bands = 0;
        std::string error;
        EXPECT_FALSE(DecodeBands(part, &rows, &bands, &error)) << cut;
        EXPECT_EQ(error, "truncated JPEG data") << cut;
        EXPECT_LT(rows.size(), size_t{kWidth} * kHeight * 3) << cut;
    }
}

TEST_F(JpegBands, NoMoreBandsOnceOneIsNotWanted) {
    std::vector<uint8_t> rows;
    int bands = 0;
    std::string error;
    EXPECT_FALSE(DecodeBands(PhotoJpeg(), &rows, &bands, &error, 1));
    EXPECT_EQ(error, "");
    EXPECT_EQ(bands, 1);
}

// The image's rows, `stopAfter` of them at most, a pause now and then as
// a decoder makes them, so that the stripes wait for rows yet to come.
class ImageSupply : public RowSupply {
public:
    ImageSupply(const Image &image, int32_t stopAfter) : image_(image), stopAfter_(stopAfter) {}
    bool Next(const uint8_t **bgr, const uint8_t **alpha) override {
        if (given_ >= image_.height || given_ >= stopAfter_) return false;
        if (given_ % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        *bgr = image_.bgr.data() + static_cast<size_t>(given_++) * image_.width * 3;
        *alpha = nullptr;
        return true;
    }
    int32_t given() const { return given_; }

private:
    const Image &image_;
    const int32_t stopAfter_;
    int32_t given_ = 0;
};

// Rows taken from a supply as the stripes code, or put one by one: the
// whole-image encoder's bytes either way.
TEST_F(JpegBands, SameBytesAsTheWholeImageEncoderHoweverTheRowsCome) {
    const Image photo = Photo();
    RowLayout layout;
    layout.width = photo.width;
    layout.height = photo.height;
    for (bool fromSupply : {true, false}) {
        MemorySink sink;
        std::string error;
        std::unique_ptr<RowEncoder> encoder = OpenJpegRowEncoder(layout, photo.metadata, Settings(), sink, &error);
        ASSERT_NE(encoder, nullptr) << error;
        if (fromSupply) {
            ImageSupply supply(photo, kHeight);
            EXPECT_TRUE(encoder->PutRowsFrom(supply, &error)) << error;
            EXPECT_EQ(supply.given(), kHeight);
        } else {
            for (int32_t y = 0; y < kHeight; ++y)
                ASSERT_TRUE(encoder->PutRow(photo.bgr.data() + static_cast<size_t>(y) * kWidth * 3, nullptr, &error));
        }
        EXPECT_TRUE(encoder->Finish(&error)) << error;
        EXPECT_TRUE(sink.bytes == PhotoJpeg()) << (fromSupply ? "from a supply" : "row by row");
    }
}

// Rows that stop part way (the plug-in failed): the coding ends, waiting
// for none of the rows that will not come, and nothing is written.
TEST_F(JpegBands, RowsThatStopEarlyEndTheCoding) {
    const Image photo = Photo();
    RowLayout layout;
    layout.width = photo.width;
    layout.height = photo.height;
    for (int32_t stopAfter : {0, 1, kHeight / 2, kHeight - 1}) {
        MemorySink sink;
        std::string error;
        std::unique_ptr<RowEncoder> encoder = OpenJpegRowEncoder(layout, photo.metadata, Settings(), sink, &error);
        ASSERT_NE(encoder, nullptr) << error;
        ImageSupply supply(photo, stopAfter);
        EXPECT_TRUE(encoder->PutRowsFrom(supply, &error)) << stopAfter << ": " << error;
        EXPECT_EQ(supply.given(), stopAfter);
        EXPECT_LT(sink.bytes.size(), size_t{1000}) << stopAfter;
    }
}

}  // namespace
