// The kinds tiff_samples.h reads that the script test cannot hold against
// values computed in python3: CIE L*a*b* against Little CMS's own
// conversion of the same colours, and the bound on fax rows, whose pages
// claim many rows for a few bytes. (Depths, signed and float samples are
// in tiff_test.sh, from tiff_kinds.py.)
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/tiff/tiff_format.h"
#include "tests/support/encode_settings.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One strip of `row` (samples as stored) for a page of `width` x 1, or of
// `height` rows of white under Group 4.
struct Page {
    uint32_t width = 1, height = 1;
    uint16_t bits = 8, samples = 3, photometric = PHOTOMETRIC_CIELAB, compression = COMPRESSION_NONE;
    std::vector<uint8_t> row;
    const float *white = nullptr;
};

std::vector<uint8_t> Written(const Page &p) {
    TempDir dir;
    const std::string path = (dir.path() / "page.tif").string();
    TIFF *tiff = TIFFOpen(path.c_str(), "wl");
    EXPECT_NE(tiff, nullptr);
    if (tiff == nullptr) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.height);
    if (p.white != nullptr) TIFFSetField(tiff, TIFFTAG_WHITEPOINT, p.white);
    std::vector<uint8_t> strip = p.row;
    if (p.compression != COMPRESSION_NONE) strip.assign(size_t{(p.width + 7) / 8} * p.height, 0);
    EXPECT_GT(TIFFWriteEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
    TIFFClose(tiff);
    return ReadAll(path);
}

// Little CMS's sRGB of D50 L*a*b*, computed here as the reader should.
std::vector<uint8_t> SrgbOf(const std::vector<cmsCIELab> &lab) {
    cmsHPROFILE from = cmsCreateLab4Profile(nullptr), to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_Lab_DBL, to, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<uint8_t> bgr(lab.size() * 3);
    cmsDoTransform(transform, lab.data(), bgr.data(), static_cast<cmsUInt32Number>(lab.size()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return bgr;
}

const float kD50[2] = {0.3457f, 0.3585f};

TEST(TiffSamples, LabThroughLittleCms) {
    // L* 100, 0, about 50 and 78; a* and b* signed in CIELAB, offset by
    // half their range in ICCLAB, a 16-bit one in 256ths.
    const std::vector<cmsCIELab> lab = {{100, 0, 0}, {0, 0, 0}, {128 * 100.0 / 255, 40, -60}, {200 * 100.0 / 255, -30, 90}};
    const uint8_t cie8[] = {255, 0, 0, 0, 0, 0, 128, 40, static_cast<uint8_t>(-60), 200, static_cast<uint8_t>(-30), 90};
    std::vector<uint8_t> icc8(std::begin(cie8), std::end(cie8));
    for (size_t i = 0; i < icc8.size(); ++i)
        if (i % 3 != 0) icc8[i] = static_cast<uint8_t>(static_cast<int8_t>(cie8[i]) + 128);
    std::vector<uint8_t> cie16;
    for (size_t i = 0; i < 12; ++i) {
        // L* widened from its 8-bit level exactly (x 257); a* and b* in 256ths.
        const int v = i % 3 == 0 ? cie8[i] * 257 : static_cast<int8_t>(cie8[i]) * 256;
        cie16.push_back(static_cast<uint8_t>(v & 255));
        cie16.push_back(static_cast<uint8_t>((v >> 8) & 255));
    }
    const std::vector<uint8_t> wanted = SrgbOf(lab);
    ASSERT_EQ(std::vector<uint8_t>(wanted.begin(), wanted.begin() + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    const struct {
        const char *name;
        uint16_t photometric, bits;
        std::vector<uint8_t> row;
    } cases[] = {
        {"8-bit CIELAB", PHOTOMETRIC_CIELAB, 8, std::vector<uint8_t>(std::begin(cie8), std::end(cie8))},
        {"8-bit ICCLAB", PHOTOMETRIC_ICCLAB, 8, icc8},
        {"16-bit CIELAB", PHOTOMETRIC_CIELAB, 16, cie16},
    };
    for (const auto &c : cases) {
        Page p;
        p.width = 4, p.photometric = c.photometric, p.bits = c.bits, p.row = c.row, p.white = kD50;
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeTiff(Written(p), &image, &error)) << c.name << ": " << error;
        EXPECT_EQ(image.bgr, wanted) << c.name;
    }
}

TEST(TiffSamples, FaxPagesBoundedByTheirRows) {
    // A white Group 4 page costs a bit a row: 100000 rows of 200 pixels in
    // some 12 KB.
    Page tall;
    tall.width = 200, tall.height = 100000, tall.bits = 1, tall.samples = 1;
    tall.photometric = PHOTOMETRIC_MINISWHITE, tall.compression = COMPRESSION_CCITTFAX4;
    const std::vector<uint8_t> bytes = Written(tall);
    ASSERT_LT(bytes.size(), 20000u);
    Image image;
    std::string error;
    ASSERT_TRUE(DecodeTiff(bytes, &image, &error)) << error;
    EXPECT_EQ(image.height, 100000);
    EXPECT_EQ(image.bgr[0], 255);
    EXPECT_EQ(image.bgr.back(), 255);
    // The same page claiming a million rows more than its bits.
    std::vector<uint8_t> claims = bytes;
    const uint32_t ifd = claims[4] | claims[5] << 8 | claims[6] << 16 | uint32_t{claims[7]} << 24;
    const unsigned entries = claims[ifd] | claims[ifd + 1] << 8;
    for (unsigned i = 0; i < entries; ++i) {
        uint8_t *entry = &claims[ifd + 2 + 12 * i];
        if ((entry[0] | entry[1] << 8) != TIFFTAG_IMAGELENGTH) continue;
        const uint32_t rows = 1000000;
        entry[2] = 4, entry[3] = 0;  // LONG
        for (int b = 0; b < 4; ++b) entry[8 + b] = static_cast<uint8_t>(rows >> (8 * b));
    }
    EXPECT_FALSE(DecodeTiff(claims, &image, &error));
    EXPECT_NE(error.find("fax rows"), std::string::npos) << error;
}

}  // namespace
