// The format table as filterhost uses it: what a file is taken for, what a
// name asks to be written as, and that each row's codecs are the format's
// own (a file written through a row is recognised and read back by it).
#include "host/codecs/image_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codecs/bmp/bmp_format.h"
#include "host/codecs/gif/gif_format.h"
#include "host/codecs/heif/heif_format.h"
#include "host/codecs/ico/ico_format.h"
#include "host/codecs/image_codec.h"
#include "host/codecs/jp2/jp2_format.h"
#include "host/codecs/jxl/jxl_format.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/netpbm/netpbm_format.h"
#include "host/codecs/png/png_format.h"
#include "host/codecs/psd/psd_format.h"
#include "host/codecs/tga/tga_format.h"
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/webp/webp_format.h"
#include "tests/support/encode_settings.h"

namespace {

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A literal with every byte it holds, zeros included.
template <size_t N>
std::string Literal(const char (&s)[N]) {
    return std::string(s, N - 1);
}

TEST(FormatTable, SniffingBySignatureThenByName) {
    struct Case {
        std::string bytes, name;
        ImageFormat expected;
    } cases[] = {
        {Literal("\x89PNG\r\n\x1a\nrest"), "a.bin", &kPngFormat},
        {"\xFF\xD8\xFF\xE0", "a.png", &kJpegFormat},
        {"BMxxxx", "a.jpg", &kBmpFormat},
        {"GIF87a", "a", &kGifFormat},
        {"GIF89a....", "a", &kGifFormat},
        {"GIF88a....", "a", nullptr},
        {"anything", "photo.TGA", &kTgaFormat},
        // A signature goes before the name; the name before a format that
        // is recognised but not read.
        {"BMxxxx", "a.tga", &kBmpFormat},
        {Literal("II*\0"), "a.tga", &kTiffFormat},
        {"8BPS", "a.tga", &kPsdFormat},
        {Literal("II*\0"), "a.png", &kTiffFormat},
        {Literal("MM\0*"), "a", &kTiffFormat},
        // Both parts of a signature must be there.
        {Literal("RIFF\1\0\0\0WEBPVP8 "), "a", &kWebPFormat},
        {Literal("RIFF\1\0\0\0WAVEfmt "), "a", nullptr},
        {Literal("\0\0\0\x18" "ftypheic"), "a", &kHeifFormat},
        {Literal("\0\0\0\x18" "ftypavif"), "a.tga", &kAvifFormat},
        {Literal("\0\0\0\x18" "ftypmif1"), "a.avif", &kHeifFormat},  // an AVIF of another major brand
        {Literal("\0\0\1\0"), "a", &kIcoFormat},
        {Literal("\0\0\1\0"), "a.tga", &kIcoFormat},  // no TGA: colour-mapped without a map
        // A cursor's signature opens plain true-colour TGAs too: the name goes first.
        {Literal("\0\0\2\0"), "a", &kCurFormat},
        {Literal("\0\0\2\0"), "a.tga", &kTgaFormat},
        {"8BPS", "a", &kPsdFormat},
        // JPEG 2000: the JP2 signature box, or a codestream's SOC and SIZ.
        {Literal("\0\0\0\x0CjP  \r\n\x87\n"), "a.tga", &kJp2Format},
        {Literal("\0\0\0\x0CjP  \r\n\x87"), "a", nullptr},  // cut short
        {"\xFF\x4F\xFF\x51", "a.png", &kJ2kFormat},
        // JPEG XL: a bare codestream, or the container's signature box.
        {"\xFF\x0A", "a.png", &kJxlFormat},
        {Literal("\0\0\0\x0CJXL \r\n\x87\n"), "a.tga", &kJxlFormat},
        {Literal("\0\0\0\x0CJXL \r\n\x87"), "a", nullptr},  // cut short
        // Netpbm: a row each pair of magic numbers, before TGA's name.
        {"P1 1 1 0", "a.tga", &kPbmFormat},
        {"P4", "a", &kPbmFormat},
        {"P2", "a", &kPgmFormat},
        {"P5", "a", &kPgmFormat},
        {"P3", "a", &kPpmFormat},
        {"P6", "a", &kPpmFormat},
        {"P7", "a", &kPamFormat},
        {"P8", "a", nullptr},
        // Too short to hold the signature.
        {"\x89PNG", "a", nullptr},
        {"", "a", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SniffFormat(Bytes(c.bytes), c.name), c.expected) << "name " << c.name;
}

TEST(FormatTable, OutputFormatsAndNamesComeFromTheExtension) {
    EXPECT_EQ(OutputFormatForName("out.png"), &kPngFormat);
    EXPECT_EQ(OutputFormatForName("C:\\x\\OUT.JPEG"), &kJpegFormat);
    EXPECT_EQ(OutputFormatForName("out.jpg"), &kJpegFormat);
    EXPECT_EQ(OutputFormatForName("out.Bmp"), &kBmpFormat);
    EXPECT_EQ(OutputFormatForName("out.tga"), &kTgaFormat);
    EXPECT_EQ(OutputFormatForName("out.GIF"), &kGifFormat);
    EXPECT_EQ(OutputFormatForName("out.tif"), &kTiffFormat);
    EXPECT_EQ(OutputFormatForName("out.TIFF"), &kTiffFormat);
    EXPECT_EQ(OutputFormatForName("out.webp"), &kWebPFormat);
    EXPECT_EQ(OutputFormatForName("out.heic"), &kHeifFormat);
    EXPECT_EQ(OutputFormatForName("out.ppm"), &kPpmFormat);
    EXPECT_EQ(OutputFormatForName("out.PGM"), &kPgmFormat);
    EXPECT_EQ(OutputFormatForName("out.pam"), &kPamFormat);
    EXPECT_EQ(OutputFormatForName("out.pbm"), nullptr);  // read, not written
    EXPECT_EQ(OutputFormatForName("out.ico"), &kIcoFormat);
    EXPECT_EQ(OutputFormatForName("out.cur"), nullptr);
    EXPECT_EQ(ReadOnlyFormatForName("out.PSB"), &kPsdFormat);
    EXPECT_EQ(ReadOnlyFormatForName("out.png"), nullptr);
    EXPECT_EQ(OutputFormatForName("out.avif"), &kAvifFormat);
    EXPECT_EQ(OutputFormatForName("out.JP2"), &kJp2Format);
    EXPECT_EQ(OutputFormatForName("out.jxl"), &kJxlFormat);
    EXPECT_EQ(OutputFormatForName("out.j2k"), nullptr);  // read, not written
    EXPECT_EQ(ReadOnlyFormatForName("out.j2c"), &kJ2kFormat);
    EXPECT_EQ(OutputFormatForName("png"), nullptr);

    EXPECT_EQ(OutputNameFor("photo.jpeg"), "photo.jpeg");
    EXPECT_EQ(OutputNameFor("scan.TGA"), "scan.TGA");
    EXPECT_EQ(OutputNameFor("scan.pbm"), "scan.png");
    EXPECT_EQ(OutputNameFor("anim.gif"), "anim.gif");
    EXPECT_EQ(OutputNameFor("a.b.tif"), "a.b.tif");
    EXPECT_EQ(OutputNameFor("a.b.psd"), "a.b.png");
    EXPECT_EQ(OutputNameFor("noextension"), "noextension.png");
}

TEST(FormatTable, MessagesListTheFormatsInTableOrder) {
    EXPECT_EQ(ReadFormatNames(), "PNG, JPEG, BMP, GIF, TIFF, WebP, AVIF, HEIF, PBM, PGM, PPM, PAM, ICO, PSD, JPEG 2000, JPEG 2000 codestream, JPEG XL, TGA and CUR");
    EXPECT_EQ(WrittenFormatNames(), "PNG, JPEG, BMP, GIF, TIFF, WebP, AVIF, HEIF, PGM, PPM, PAM, ICO, JPEG 2000, JPEG XL and TGA");
    EXPECT_EQ(WrittenExtensions(), ".png, .jpg, .jpeg, .bmp, .gif, .tif, .tiff, .webp, .avif, .heic, .heif, .pgm, .ppm, .pam, .ico, .jp2, .jxl or .tga");
    EXPECT_EQ(ReadOnlyExtensions(), ".pbm, .psd, .psb, .j2k, .j2c or .cur");
    EXPECT_EQ(FirstFrameOnlyNames(), "");
    EXPECT_EQ(std::string(FormatName(nullptr)), "unknown");

    Image image;
    std::string error;
    // Every row has a decoder now: a file of one is refused by it.
    EXPECT_FALSE(DecodeImage(Bytes("8BPSrest"), "a.psd", &image, &error));
    EXPECT_EQ(error, "truncated PSD data");
    EXPECT_FALSE(DecodeImage(Bytes("plain text"), "a.png", &image, &error));
    EXPECT_EQ(error, "unsupported image format (PNG, JPEG, BMP, GIF, TIFF, WebP, AVIF, HEIF, PBM, PGM, PPM, PAM, ICO, PSD, JPEG 2000, JPEG 2000 codestream, JPEG XL, TGA and CUR are read)");
    std::vector<uint8_t> out;
    EXPECT_FALSE(EncodeImage(image, &kPsdFormat, EncodeSettings(), &out, &error));
    EXPECT_EQ(error, "cannot write this format (PNG, JPEG, BMP, GIF, TIFF, WebP, AVIF, HEIF, PGM, PPM, PAM, ICO, JPEG 2000, JPEG XL and TGA are written)");
}

// A flat grey image survives every written format (JPEG too), so the test
// can compare pixels exactly.
TEST(FormatTable, EveryWrittenFormatIsRecognisedAndReadBackByItsOwnRow) {
    Image image;
    image.width = 16;
    image.height = 8;
    image.bgr.assign(16 * 8 * 3, 128);
    int written = 0;
    for (ImageFormat format : ImageFormats()) {
        const ImageFormatRow &row = *format;
        if (row.encode == nullptr) continue;
        ++written;
        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(EncodeImage(image, format, EncodeSettingsFor(row), &out, &error)) << row.name << ": " << error;
        // A format with no signature is known by its name.
        const bool signature = row.signatures[0].first.length != 0;
        EXPECT_EQ(SniffFormat(out, std::string("unnamed") + (signature ? "" : row.extensions[0])), format) << row.name;
        Image back;
        ASSERT_TRUE(DecodeImage(out, std::string("back") + row.extensions[0], &back, &error)) << row.name << ": " << error;
        EXPECT_EQ(back.width, image.width) << row.name;
        EXPECT_EQ(back.height, image.height) << row.name;
        EXPECT_EQ(back.bgr, image.bgr) << row.name;
    }
    EXPECT_EQ(written, 15);
}

TEST(FormatTable, EveryRowThatIsReadHasALimitAndANameForItsFiles) {
    for (ImageFormat format : ImageFormats()) {
        const ImageFormatRow &row = *format;
        EXPECT_NE(row.extensions[0], nullptr) << row.name;
        if (row.decode != nullptr) {
            EXPECT_GT(row.mostPixelsPerByte, 0) << row.name;
        }
    }
}

}  // namespace
