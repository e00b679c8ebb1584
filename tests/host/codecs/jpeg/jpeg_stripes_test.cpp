// Coefficients made in stripes against libjpeg's own compression of the
// same rows, with nothing of ours in it: the same bytes for odd sizes,
// each sampling and any number of stripes, and the same failure where
// libjpeg fails.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/codecs/jpeg/jpeg_session.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "tests/support/encode_settings.h"
#include "host/codecs/jpeg/jpeg_stripes.h"
#include "tests/host/codecs/jpeg/jpeg_stripe_images.h"

namespace {

// Runs the same generated pixels through Encode twice, once row by row and once in stripes, and
// compares the two Results. A Case carries the size, sampling and quality that both runs share,
// and the stripe count for the second. Failures come back as text in the Result, so the tests can
// compare errors as well as bytes. The last test encodes nothing and checks only when
// JpegStripesFor grants stripes.
struct Case {
    const char *name;
    int width, height;
    Sampling sampling;
    unsigned stripes;
    int quality = 85;
};

// On failure `bytes` stays empty and `error` holds libjpeg's message; an empty `error` means
// success.
struct Result {
    std::vector<uint8_t> bytes;
    std::string error;
};

void SetUpCompression(j_compress_ptr info, const Case &c, unsigned char **buffer, unsigned long *size) {
    SetUpStripeCompression(info, c.width, c.height, c.sampling, c.quality, buffer, size);
    // Off by default in libjpeg, and without it JpegStripesFor gives 0.
    info->optimize_coding = TRUE;
}

// `stripes` 0: libjpeg alone, row by row.
Result Encode(const Case &c, unsigned stripes) {
    const std::vector<uint8_t> bgr = StripePixels(c.width, c.height);
    const size_t stride = static_cast<size_t>(c.width) * 3;
    jpeg_compress_struct info = {};
    JpegErrorManager errors;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    Result result;
    InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
    // An error in any libjpeg call below jumps back here, past the assignment of `bytes`, and then
    // joins the shared cleanup.
    if (setjmp(errors.jump)) {
        result.error = errors.message;
    } else {
        jpeg_create_compress(&info);
        SetUpCompression(&info, c, &buffer, &size);
        if (stripes == 0) {
            jpeg_start_compress(&info, TRUE);
            while (info.next_scanline < info.image_height) {
                JSAMPROW row = const_cast<uint8_t *>(bgr.data() + info.next_scanline * stride);
                jpeg_write_scanlines(&info, &row, 1);
            }
        } else {
            const int mcuHeight = 8 * std::max(c.sampling.lumaV, c.sampling.chromaV);
            // The count asked for is capped at the MCU rows, rounded up: 17 rows at 4:2:0 make (17
            // + 15) / 16 = 2, so 40 stripes become 2.
            EXPECT_EQ(JpegStripesFor(info, stripes), std::min<unsigned>(stripes, (c.height + mcuHeight - 1) / mcuHeight));
            CompressJpegInStripes(&info, bgr.data(), stride, stripes);
        }
        jpeg_finish_compress(&info);
        // Only finishing flushes the output and settles `buffer` and `size`, so the copy has to
        // follow it.
        result.bytes.assign(buffer, buffer + size);
    }
    jpeg_destroy_compress(&info);
    free(buffer);
    return result;
}

const Case kCases[] = {
    {"odd_420_in_two", 67, 45, k420, 2},
    {"odd_420_in_three", 67, 45, k420, 3},
    {"odd_444_in_three", 61, 43, k444, 3},
    {"odd_422_in_four", 75, 41, k422, 4},
    {"odd_440_in_two", 33, 47, k440, 2},
    {"one_mcu_row_each", 130, 129, k420, 9},     // one stripe an MCU row
    {"more_stripes_than_rows", 9, 17, k420, 40},  // as many as there are
    {"one_pixel", 1, 1, k420, 2},
    {"wide_and_short", 301, 7, k444, 2},
    {"quality_100", 67, 45, k420, 3, 100},  // tables of ones: the largest coefficients
};

class JpegStripes : public testing::TestWithParam<Case> {};

TEST_P(JpegStripes, SameBytesAsLibjpegAlone) {
    const Case &c = GetParam();
    const Result plain = Encode(c, 0), striped = Encode(c, c.stripes);
    // Checked first, since two failed runs would both have empty bytes and compare equal.
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(striped.error, "");
    EXPECT_EQ(striped.bytes, plain.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegStripes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(JpegStripes, AnMcuTooLargeFailsAsLibjpegFails) {
    // 4x4 luma blocks and one for each chroma make 18 in an MCU, over libjpeg's limit of 10.
    const Case c = {"sixteen_luma_blocks", 67, 45, {4, 4, 1, 1}, 2};
    const Result plain = Encode(c, 0), striped = Encode(c, c.stripes);
    EXPECT_NE(plain.error, "");
    EXPECT_EQ(striped.error, plain.error);
    EXPECT_TRUE(striped.bytes.empty());
}

TEST(JpegStripes, OnlyFittedTablesGoInStripes) {
    jpeg_compress_struct info = {};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const Case c = {"large", 4096, 4096, k420, 0};
    SetUpCompression(&info, c, &buffer, &size);
    EXPECT_GE(JpegStripesFor(info), 1u);
    // 4096 rows hold 256 MCU rows, so the cap leaves 3 alone.
    EXPECT_EQ(JpegStripesFor(info, 3), 3u);
    info.optimize_coding = FALSE;
    EXPECT_EQ(JpegStripesFor(info), 0u);
    // Set back so that progression alone accounts for the next 0.
    info.optimize_coding = TRUE;
    jpeg_simple_progression(&info);
    EXPECT_EQ(JpegStripesFor(info), 0u);
    jpeg_destroy_compress(&info);
    free(buffer);
}

}  // namespace
