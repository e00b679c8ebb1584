// Rows decoded in stripes against libjpeg's own decoding of the same file,
// row by row with nothing of ours in it: the same pixels for odd sizes,
// each sampling, restart markers, arithmetic coding and any number of
// stripes; the same pixels and warning for a file cut short, and the same
// failure for a file libjpeg refuses.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "host/codecs/jpeg/jpeg_decode_stripes.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "tests/support/encode_settings.h"
#include "host/codecs/jpeg/jpeg_session.h"
#include "tests/host/codecs/jpeg/jpeg_stripe_images.h"

namespace {

struct Case {
    const char *name;
    int width, height;
    Sampling sampling;
    unsigned stripes;
    int quality = 85;
    bool arithmetic = false;
    int restartRows = 0;
};

// The case's file, written by libjpeg alone.
std::vector<uint8_t> Encode(const Case &c) {
    const std::vector<uint8_t> bgr = StripePixels(c.width, c.height);
    jpeg_compress_struct info = {};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    SetUpStripeCompression(&info, c.width, c.height, c.sampling, c.quality, &buffer, &size);
    info.arith_code = c.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = c.restartRows;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t *>(bgr.data() + info.next_scanline * static_cast<size_t>(c.width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

struct Result {
    std::vector<uint8_t> bgr;
    std::string error;
    bool truncated = false;
};

// `stripes` 0: libjpeg alone, row by row.
Result Decode(const std::vector<uint8_t> &bytes, unsigned stripes) {
    jpeg_decompress_struct info = {};
    JpegErrorManager errors;
    Result result;
    InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
    if (setjmp(errors.jump)) {
        result.error = errors.message;
    } else {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        SetJpegOutput(&info);
        const size_t stride = size_t{info.image_width} * 3;
        result.bgr.assign(stride * info.image_height, 0xA5);
        if (stripes == 0) {
            jpeg_start_decompress(&info);
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = result.bgr.data() + info.output_scanline * stride;
                jpeg_read_scanlines(&info, &row, 1);
            }
        } else {
            EXPECT_GE(JpegDecodeStripesFor(info, stripes), 1u);
            EXPECT_TRUE(DecompressJpegInStripes(&info, bytes.data(), bytes.size(), result.bgr.data(), stride, stripes));
        }
        jpeg_finish_decompress(&info);
    }
    result.truncated = errors.truncated;
    jpeg_destroy_decompress(&info);
    return result;
}

const Case kCases[] = {
    {"odd_420_in_two", 67, 45, k420, 2},
    {"odd_420_in_three", 67, 45, k420, 3},
    {"odd_444_in_three", 61, 43, k444, 3},
    {"odd_422_in_four", 75, 41, k422, 4},
    {"odd_440_in_two", 33, 47, k440, 2},
    {"odd_411_in_three", 70, 50, k411, 3},
    {"one_mcu_row_each", 130, 129, k420, 9},     // one stripe an MCU row
    {"more_stripes_than_rows", 9, 17, k420, 40},  // as many as there are
    {"one_pixel", 1, 1, k420, 2},
    {"wide_and_short", 301, 7, k444, 2},
    {"quality_100", 67, 45, k420, 3, 100},
    {"arithmetic", 67, 45, k420, 3, 85, true},
    {"restart_every_row", 67, 45, k420, 3, 85, false, 1},
    // Large enough that the stripes start while the reading is still
    // above their rows, and wait for them.
    {"stripes_wait_for_their_rows", 1536, 2048, k420, 8},
};

class JpegDecodeStripes : public testing::TestWithParam<Case> {};

TEST_P(JpegDecodeStripes, SamePixelsAsLibjpegAlone) {
    const Case &c = GetParam();
    const std::vector<uint8_t> bytes = Encode(c);
    const Result plain = Decode(bytes, 0), striped = Decode(bytes, c.stripes);
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(striped.error, "");
    EXPECT_TRUE(striped.bgr == plain.bgr);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegDecodeStripes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Cut in the middle of the data, libjpeg warns and makes the rest from no
// data; the stripes give the same rows and the same warning.
TEST(JpegDecodeStripes, AFileCutShortGivesWhatLibjpegGives) {
    const Case c = {"cut", 130, 129, k420, 4};
    std::vector<uint8_t> bytes = Encode(c);
    bytes.resize(bytes.size() * 3 / 5);
    const Result plain = Decode(bytes, 0), striped = Decode(bytes, c.stripes);
    ASSERT_TRUE(plain.truncated);
    EXPECT_TRUE(striped.truncated);
    EXPECT_EQ(striped.error, plain.error);
    EXPECT_TRUE(striped.bgr == plain.bgr);
}

// A second scan after one that held every component is refused either way.
TEST(JpegDecodeStripes, ASecondScanFailsAsLibjpegFails) {
    const Case c = {"two_scans", 67, 45, k420, 3};
    std::vector<uint8_t> bytes = Encode(c);
    size_t sos = 0;
    for (size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    ASSERT_NE(sos, 0u);
    const std::vector<uint8_t> scan(bytes.begin() + static_cast<ptrdiff_t>(sos), bytes.end() - 2);  // without EOI
    bytes.insert(bytes.end() - 2, scan.begin(), scan.end());
    const Result plain = Decode(bytes, 0), striped = Decode(bytes, c.stripes);
    EXPECT_NE(plain.error, "");
    EXPECT_EQ(striped.error, plain.error);
}

TEST(JpegDecodeStripes, OnlyOneScanOfColourGoesInStripes) {
    const Case c = {"large", 2048, 2048, k420, 0};
    const std::vector<uint8_t> bytes = Encode(c);
    jpeg_decompress_struct info = {};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    SetJpegOutput(&info);
    EXPECT_GE(JpegDecodeStripesFor(info), 1u);
    EXPECT_EQ(JpegDecodeStripesFor(info, 3), 3u);
    info.out_color_space = JCS_GRAYSCALE;
    EXPECT_EQ(JpegDecodeStripesFor(info), 0u);
    info.out_color_space = JCS_EXT_BGR;
    info.progressive_mode = TRUE;  // as a progressive file's header leaves it
    EXPECT_EQ(JpegDecodeStripesFor(info), 0u);
    jpeg_destroy_decompress(&info);
}

}  // namespace
