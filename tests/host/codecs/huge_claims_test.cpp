// Headers that claim a vast image, for each format read here without a
// library of its own (Netpbm, TGA, ICO and CUR, PSD and PSB) and for JPEG
// 2000: past 2^28 pixels, or more pixels than the format could pack into
// the file's bytes, the file is refused from its header, with a one-line
// reason, nothing decoded, and no allocation anywhere near the size it
// claims. The program is linked with malloc, calloc and realloc wrapped
// (this folder's CMakeLists.txt), so the largest block asked for while a
// file is decoded is seen: C++ containers' and the codec libraries' own,
// but for OpenJPEG's aligned ones (_aligned_malloc, from the C runtime's
// DLL), which come after the checks of the header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/codecs/image_codec.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
}

namespace {

// The largest block asked for while `watching`.
bool watching = false;
size_t largest = 0;

void Saw(size_t size) {
    if (watching && size > largest) largest = size;
}

}  // namespace

extern "C" {
void *__wrap_malloc(size_t size) {
    Saw(size);
    return __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size) {
    Saw(count * size);
    return __real_calloc(count, size);
}
void *__wrap_realloc(void *block, size_t size) {
    Saw(size);
    return __real_realloc(block, size);
}
}

namespace {

std::string Le16(unsigned v) { return {char(v & 255), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(unsigned v) { return {char(v >> 8), char(v & 255)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

std::string Pam(unsigned side) {
    return "P7\nWIDTH " + std::to_string(side) + "\nHEIGHT " + std::to_string(side) +
           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n....";
}

// A TGA header, true colour or (type 11) RLE grey.
std::string Tga(unsigned type, unsigned width, unsigned height, unsigned depth) {
    return std::string{0, 0, char(type), 0, 0, 0, 0, 0, 0, 0, 0, 0} + Le16(width) + Le16(height) + char(depth) +
           char(0x20);
}

// An icon (or cursor, type 2) of one DIB entry of width x height, 1 bit.
std::string Icon(unsigned type, uint32_t width, uint32_t height) {
    const std::string dib = Le32(40) + Le32(width) + Le32(2 * height) + Le16(1) + Le16(1) + Le32(0) + Le32(0) +
                            Le32(0) + Le32(0) + Le32(0) + Le32(0) + std::string(16, '\0');
    return Le16(0) + Le16(type) + Le16(1) + std::string{0, 0, 2, 0, 1, 0, 1, 0} + Le32(uint32_t(dib.size())) +
           Le32(22) + dib;
}

// An icon of `count` entries, each the same 64 x 64 1-bit DIB.
std::string IconOfOneDib(unsigned count) {
    const std::string dib = Le32(40) + Le32(64) + Le32(128) + Le16(1) + Le16(1) + Le32(0) + Le32(0) + Le32(0) +
                            Le32(0) + Le32(0) + Le32(0) + std::string(8 + 2 * 64 * 8, '\x55');
    std::string icon = Le16(0) + Le16(1) + Le16(count);
    for (unsigned i = 0; i < count; ++i)
        icon += std::string{64, 64, 2, 0, 1, 0, 1, 0} + Le32(uint32_t(dib.size())) + Le32(6 + 16 * count);
    return icon + dib;
}

// An icon of a 1 x 1 DIB and then a PNG entry whose header (IHDR) claims
// width x height, its CRC left 0: PNG's decoder, were it handed the entry,
// would refuse it for that.
std::string IconWithPng(uint32_t width, uint32_t height) {
    const std::string dib = Le32(40) + Le32(1) + Le32(2) + Le16(1) + Le16(1) + Le32(0) + Le32(0) + Le32(0) +
                            Le32(0) + Le32(0) + Le32(0) + std::string(16, '\0');
    const std::string png = std::string("\x89PNG\r\n\x1a\n") + Be32(13) + "IHDR" + Be32(width) + Be32(height) +
                            std::string{8, 6, 0, 0, 0} + Be32(0);
    return Le16(0) + Le16(1) + Le16(2) + std::string{1, 1, 2, 0, 1, 0, 1, 0} + Le32(uint32_t(dib.size())) +
           Le32(38) + std::string{0, 0, 0, 0, 1, 0, 32, 0} + Le32(uint32_t(png.size())) +
           Le32(uint32_t(38 + dib.size())) + dib + png;
}

// A PSD (version 1) or PSB (2) of 3 RGB channels, 8 bits, RLE, its
// sections empty and then nothing.
std::string Psd(unsigned version, uint32_t width, uint32_t height) {
    return "8BPS" + Be16(version) + std::string(6, '\0') + Be16(3) + Be32(height) + Be32(width) + Be16(8) + Be16(3) +
           Be32(0) + Be32(0) + (version == 2 ? Be32(0) : "") + Be32(0) + Be16(1) + "....";
}

// A JPEG 2000 codestream's SOC and SIZ, one tile of tileSide (0: the whole
// image) and `components` 8-bit ones; in a JP2 file's signature and jp2c
// boxes when `boxed`.
std::string Jpeg2000(bool boxed, uint32_t width, uint32_t height, unsigned components, uint32_t tileSide = 0) {
    std::string siz = "\xFF\x4F\xFF\x51" + Be16(38 + 3 * components) + Be16(0) + Be32(width) + Be32(height) +
                      Be32(0) + Be32(0) + Be32(tileSide ? tileSide : width) + Be32(tileSide ? tileSide : height) +
                      Be32(0) + Be32(0) + Be16(components);
    for (unsigned c = 0; c < components; ++c) siz += std::string{7, 1, 1};
    if (!boxed) return siz;
    return std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + Be32(0) + "jp2c" + siz;
}

std::string Box(const char *type, const std::string &contents) {
    return Be32(uint32_t(8 + contents.size())) + type + contents;
}

// A flat width x height codestream of one 8-bit component: one tile, no
// wavelet levels, code-blocks of 64 x 64, one empty packet. Its coding
// style (COD) in the main header, or in the tile-part's where `inTile`;
// with precincts of one pixel where `pixelPrecincts`.
std::string FlatCodestream(uint32_t width, uint32_t height, bool pixelPrecincts = false, bool inTile = false) {
    const std::string cod = "\xFF\x52" + Be16(pixelPrecincts ? 13 : 12) +
                            std::string{char(pixelPrecincts ? 1 : 0), 0, 0, 1, 0, 0, 4, 4, 0, 1} +
                            (pixelPrecincts ? std::string(1, '\0') : "");
    const std::string main = "\xFF\x52" + Be16(12) + std::string{0, 0, 0, 1, 0, 0, 4, 4, 0, 1};
    const std::string tile = inTile ? cod : "";
    return Jpeg2000(false, width, height, 1) + (inTile ? main : cod) + "\xFF\x5C" + Be16(4) + "\x40\x40" +
           "\xFF\x90" + Be16(10) + Be16(0) + Be32(uint32_t(15 + tile.size())) + std::string{0, 1} + tile +
           std::string("\xFF\x93\x00\xFF\xD9", 5);
}

// A JP2 file of a flat codestream that indexes a palette of `columns`
// 8-bit columns, the colour box sRGB.
std::string Jpeg2000Palette(uint32_t width, uint32_t height, unsigned columns) {
    const std::string codestream = FlatCodestream(width, height);
    std::string palette = Be16(2) + char(columns) + std::string(columns, 7), map;
    for (unsigned entry = 0; entry < 2; ++entry)
        for (unsigned c = 0; c < columns; ++c) palette += char(entry * 255);
    for (unsigned c = 0; c < columns; ++c) map += Be16(0) + char(1) + char(c);
    const std::string header = Box("ihdr", Be32(height) + Be32(width) + Be16(1) + std::string{7, 7, 0, 0}) +
                               Box("colr", std::string{1, 0, 0} + Be32(16)) + Box("pclr", palette) +
                               Box("cmap", map);
    return std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + Box("ftyp", "jp2 " + Be32(0) + "jp2 ") +
           Box("jp2h", header) + Box("jp2c", codestream);
}

const std::string kTooLarge = "pixels is too large (at most 268435456 pixels)";
const std::string kPastTheBytes = " bytes of the file hold (truncated or corrupt ";

struct Claim {
    const char *what, *name;
    std::string file, error;
};

// The largest block a decoder may ask for on refusing a file of `bytes`:
// nowhere near an image of the size claimed.
size_t Allowance(size_t bytes) { return bytes + 65536; }

void ExpectRefused(const Claim &c) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes(c.file.begin(), c.file.end());
    Image image;
    std::string error;
    largest = 0;
    watching = true;
    const bool decoded = DecodeImage(bytes, c.name, &image, &error);
    watching = false;
    EXPECT_FALSE(decoded);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.bgr.empty());
    EXPECT_LE(largest, Allowance(bytes.size()));
}

TEST(HugeClaims, PastTheMemoryLimitRefusedFromTheHeader) {
    // 8 RLE grey pixels a byte and 128 pixels a run: the file for 2^28 +
    // 16384 pixels is 4 MiB, and holds them as far as its size tells.
    const std::string tgaRuns = Tga(11, 16384, 16385, 8) + std::string(16384 * 16385 / 64, '\0');
    const Claim claims[] = {
        {"PBM", "in.pbm", "P4 20000 20000\n....", "20000 x 20000 " + kTooLarge},
        {"PGM", "in.pgm", "P5 20000 20000 255\n....", "20000 x 20000 " + kTooLarge},
        {"PPM", "in.ppm", "P6 20000 20000 255\n....", "20000 x 20000 " + kTooLarge},
        {"plain PPM", "in.ppm", "P3 20000 20000 255\n1 2 3", "20000 x 20000 " + kTooLarge},
        {"PAM", "in.pam", Pam(20000), "20000 x 20000 " + kTooLarge},
        {"TGA", "in.tga", tgaRuns, "16384 x 16385 " + kTooLarge},
        {"ICO", "in.ico", Icon(1, 20000, 20000), "20000 x 20000 " + kTooLarge},
        {"CUR", "in.cur", Icon(2, 20000, 20000), "20000 x 20000 " + kTooLarge},
        // The frames of a file are held together: a PNG entry is weighed
        // by its header before it is decoded.
        {"ICO of a PNG entry past the frames before it", "in.ico", IconWithPng(16384, 16384),
         "frames of 268435457 pixels in all are too many (at most 268435456 pixels together)"},
        {"PSD", "in.psd", Psd(1, 20000, 20000), "20000 x 20000 " + kTooLarge},
        {"PSB", "in.psb", Psd(2, 300000, 1000), "300000 x 1000 " + kTooLarge},
        {"JP2", "in.jp2", Jpeg2000(true, 20000, 20000, 1), "20000 x 20000 " + kTooLarge},
        {"J2K", "in.j2k", Jpeg2000(false, 20000, 20000, 1), "20000 x 20000 " + kTooLarge},
        // Each component is held as 32-bit samples.
        {"JP2 of 4 components", "in.jp2", Jpeg2000(true, 10000, 10000, 4),
         "10000 x 10000 pixels of 4 components, more than filterhost holds in memory"},
        // A palette's columns are components made at the image's size.
        {"JP2 of a palette of 255 columns", "in.jp2", Jpeg2000Palette(1024, 1024, 255),
         "JPEG 2000 of 255 components is not read (1 to 4 are)"},
        {"JP2 of a palette of 4 columns", "in.jp2", Jpeg2000Palette(10000, 10000, 4),
         "10000 x 10000 pixels of 4 components, more than filterhost holds in memory"},
        // OpenJPEG keeps a record of each precinct and code-block.
        {"J2K in precincts of one pixel", "in.j2k", FlatCodestream(1536, 1536, true),
         "JPEG 2000 of 4724738 precincts and code-blocks is not read (at most 2097152)"},
        {"J2K in precincts of one pixel, said in the tile-part", "in.j2k", FlatCodestream(1536, 1536, true, true),
         "JPEG 2000 of 4724738 precincts and code-blocks is not read (at most 2097152)"},
    };
    for (const Claim &c : claims) ExpectRefused(c);
}

// The bounds leave a palette of colours read, and a flat codestream of a
// million pixels in precincts of 64 x 64 (one record of each a band).
TEST(HugeClaims, SensibleCodingsRead) {
    const struct {
        const char *what, *name;
        std::string file;
        int32_t width;
    } files[] = {
        {"JP2 of a palette of three columns", "in.jp2", Jpeg2000Palette(64, 64, 3), 64},
        {"J2K of 1024 x 1024", "in.j2k", FlatCodestream(1024, 1024), 1024},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeImage(std::vector<uint8_t>(f.file.begin(), f.file.end()), f.name, &image, &error)) << error;
        EXPECT_EQ(image.width, f.width);
        EXPECT_EQ(image.bgr.size(), size_t(f.width) * f.width * 3);
    }
}

TEST(HugeClaims, PastWhatTheBytesHoldRefusedFromTheHeader) {
    const Claim claims[] = {
        // 8 pixels a byte at most.
        {"PBM", "in.pbm", "P4 1000 1000\n....", "1000 x 1000 pixels, far more than the 17" + kPastTheBytes + "PBM)"},
        {"PGM", "in.pgm", "P5 300 300 255\n....", "300 x 300 pixels, far more than the 19" + kPastTheBytes + "PGM)"},
        {"plain PPM", "in.ppm", "P3 300 300 255\n1 2 3", "300 x 300 pixels, far more than the 20" + kPastTheBytes + "PPM)"},
        {"PAM", "in.pam", Pam(300), "300 x 300 pixels, far more than the 73" + kPastTheBytes + "PAM)"},
        // 64 pixels a byte at most; 65535 x 65535 is also past 2^28.
        {"TGA", "in.tga", Tga(2, 65535, 65535, 24) + "...", "65535 x 65535 pixels, far more than the 21" + kPastTheBytes + "TGA)"},
        {"RLE TGA", "in.tga", Tga(11, 1000, 1000, 8) + "...", "1000 x 1000 pixels, far more than the 21" + kPastTheBytes + "TGA)"},
        // 4 pixels a byte of the entry.
        {"ICO", "in.ico", Icon(1, 1000, 1000), "1000 x 1000 pixels, far more than the 56" + kPastTheBytes + "ICO)"},
        {"CUR", "in.cur", Icon(2, 1000, 1000), "1000 x 1000 pixels, far more than the 56" + kPastTheBytes + "CUR)"},
        // The entries' bytes are their own: 64 entries of 4096 pixels do
        // not come from 1072 bytes.
        {"ICO of 64 entries sharing one DIB", "in.ico", IconOfOneDib(64), "corrupt ICO header (entries overlap)"},
        // 512 pixels a byte.
        {"PSD", "in.psd", Psd(1, 1000, 1000), "1000 x 1000 pixels, far more than the 44" + kPastTheBytes + "PSD)"},
        {"PSB", "in.psb", Psd(2, 1000, 1000), "1000 x 1000 pixels, far more than the 48" + kPastTheBytes + "PSD)"},
        // A flat JPEG 2000 image costs next to nothing, whatever its size:
        // but each tile costs its tile-part header.
        {"JP2 of a million tiles", "in.jp2", Jpeg2000(true, 1000, 1000, 3, 1),
         "header claims 1000000 tiles, more than the 71 bytes hold (truncated or corrupt JPEG 2000)"},
    };
    for (const Claim &c : claims) ExpectRefused(c);
}

// Within both bounds, but more rows than the file has bytes for their
// tables: refused before a table of the rows is made.
TEST(HugeClaims, RowTablesNotMadeBeforeTheBytesAreThere) {
    ExpectRefused({"PSD of 20000 rows", "in.psd", Psd(1, 1, 20000), "truncated PSD data"});
    ExpectRefused({"PSB of 20000 rows", "in.psb", Psd(2, 1, 20000), "truncated PSD data"});
}

// The wrapping sees a decoder's allocations: a small image's pixels.
TEST(HugeClaims, AllocationsAreSeen) {
    const std::string ppm = "P6 300 300 255\n" + std::string(300 * 300 * 3, '\x80');
    const std::vector<uint8_t> bytes(ppm.begin(), ppm.end());
    Image image;
    std::string error;
    largest = 0;
    watching = true;
    ASSERT_TRUE(DecodeImage(bytes, "in.ppm", &image, &error)) << error;
    watching = false;
    EXPECT_GE(largest, size_t{300 * 300 * 3});
}

}  // namespace
