// The TIFF row codecs: every kind that streams read back to the samples it
// was written with, in strips (the last one short) and in tiles (the last
// column and band cut by the image's edge), with and without a predictor,
// in either byte order; the kinds that do not stream sent back to the
// whole-image way; a strip cut short failing mid-stream; and the rows
// written to EncodeTiff's bytes, with the input's metadata and compression,
// which stream back in with them.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/codecs/metadata/exif_first_directory.h"
#include "host/codecs/image_formats.h"
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/tiff/tiff_coding.h"
#include "tests/support/edit_coding.h"
#include "tests/support/encode_settings.h"
#include "tests/support/memory_bytes.h"
#include "tests/support/temp_dir.h"
#include "host/codecs/tiff/tiff_page_writer.h"
#include "host/codecs/tiff/tiff_session.h"
#include "host/codecs/tiff/tiff_strip_writer.h"

namespace {

struct TiffKind {
    const char *name;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t samples = 3;
    uint16_t extra = 0;  // an extra sample's kind, 0 for none
    uint16_t compression = COMPRESSION_LZW;
    uint16_t predictor = PREDICTOR_NONE;
    bool bigEndian = false;
    uint32_t rowsPerStrip = 5;
    uint32_t tileWidth = 0, tileHeight = 0;  // tiles when set
    uint16_t bits = 8;
    uint16_t planar = PLANARCONFIG_CONTIG;
    int pages = 1;
    bool streams = true;
    uint32_t width = 37, height = 23;
    float xPosition = 0;  // inches at 72 pixels an inch, set when not 0
};

uint8_t Sample(size_t i, uint32_t y) { return static_cast<uint8_t>((i * 73 + y * 151 + (i * y) % 29) & 0xFF); }

std::vector<uint8_t> ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void SetTags(TIFF *tiff, const TiffKind &k) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, k.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, k.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, k.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, k.compression);
    if (k.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, k.predictor);
    if (k.extra != 0) {
        const uint16_t kinds[] = {k.extra};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    if (k.xPosition != 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_XPOSITION, k.xPosition);
    }
    if (k.tileWidth != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, k.tileWidth);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, k.tileHeight);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip);
    }
}

// Row y's stored samples, chunky.
std::vector<uint8_t> StoredRow(const TiffKind &k, uint32_t y) {
    std::vector<uint8_t> row(size_t{k.width} * k.samples * (k.bits / 8));
    for (size_t i = 0; i < row.size(); ++i) row[i] = Sample(i, y);
    return row;
}

void WritePage(TIFF *tiff, const TiffKind &k) {
    SetTags(tiff, k);
    if (k.tileWidth == 0) {
        for (uint32_t y = 0; y < k.height; ++y) ASSERT_EQ(TIFFWriteScanline(tiff, StoredRow(k, y).data(), y, 0), 1);
    } else {
        const size_t pixelBytes = size_t{k.samples} * (k.bits / 8);
        std::vector<uint8_t> tile(size_t{k.tileWidth} * k.tileHeight * pixelBytes);
        for (uint32_t ty = 0; ty < k.height; ty += k.tileHeight) {
            for (uint32_t tx = 0; tx < k.width; tx += k.tileWidth) {
                // Beyond the image's edge the tile holds bytes that must not show.
                std::fill(tile.begin(), tile.end(), 0xEE);
                for (uint32_t r = 0; r < k.tileHeight && ty + r < k.height; ++r) {
                    const std::vector<uint8_t> row = StoredRow(k, ty + r);
                    const size_t columns = std::min(k.tileWidth, k.width - tx) * pixelBytes;
                    std::copy_n(row.begin() + tx * pixelBytes, columns, tile.begin() + r * k.tileWidth * pixelBytes);
                }
                ASSERT_GT(TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0), 0);
            }
        }
    }
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
}

std::vector<uint8_t> MakeTiff(const TiffKind &k) {
    TempDir dir;
    const std::string path = (dir.path() / "made.tif").string();
    TIFF *tiff = TIFFOpen(path.c_str(), k.bigEndian ? "wb" : "wl");
    EXPECT_NE(tiff, nullptr);
    if (tiff == nullptr) return {};
    for (int page = 0; page < k.pages; ++page) WritePage(tiff, k);
    TIFFClose(tiff);
    return ReadFile(path);
}

// The image's blue, green, red and alpha of row y, as the stored samples say.
void ExpectedRow(const TiffKind &k, uint32_t y, std::vector<uint8_t> *bgr, std::vector<uint8_t> *alpha) {
    const std::vector<uint8_t> stored = StoredRow(k, y);
    const bool grey = k.photometric != PHOTOMETRIC_RGB;
    bgr->assign(size_t{k.width} * 3, 0);
    alpha->assign(k.extra != 0 ? k.width : 0, 0);
    for (size_t x = 0; x < k.width; ++x) {
        const uint8_t *p = stored.data() + x * k.samples;
        for (int c = 0; c < 3; ++c) {
            uint8_t v = grey ? p[0] : p[2 - c];
            if (k.photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<uint8_t>(255 - v);
            (*bgr)[x * 3 + c] = v;
        }
        if (k.extra != 0) (*alpha)[x] = p[k.samples - 1];
    }
}

TiffKind Tiled(TiffKind k, uint32_t width, uint32_t height) {
    k.tileWidth = width, k.tileHeight = height;
    return k;
}

TiffKind Large(TiffKind k) {
    k.width = 1100, k.height = 1001;
    return k;
}

const TiffKind kStreamed[] = {
    {"rgb_lzw_predictor_intel", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
    {"rgb_lzw_predictor_motorola", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, true},
    {"rgb_one_strip", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_NONE, PREDICTOR_NONE, false, 1000},
    {"rgba_packbits", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_UNASSALPHA, COMPRESSION_PACKBITS},
    {"grey_deflate_predictor_motorola", PHOTOMETRIC_MINISBLACK, 1, 0, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL,
     true},
    {"white_is_zero", PHOTOMETRIC_MINISWHITE, 1, 0, COMPRESSION_NONE},
    {"grey_alpha_lzw", PHOTOMETRIC_MINISBLACK, 2, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
    // 37 x 23 in 16 x 16 tiles: a short last column and a short bottom band.
    Tiled({"rgb_tiles_lzw_predictor_motorola", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, true}, 16,
          16),
    Tiled({"rgba_tiles_deflate", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_UNASSALPHA, COMPRESSION_ADOBE_DEFLATE}, 32, 16),
    Tiled({"grey_tiles_none", PHOTOMETRIC_MINISBLACK, 1, 0, COMPRESSION_NONE}, 16, 48),
    // Large enough that the whole-image decoder reads its parts on threads.
    Large({"large_strips_lzw_predictor", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, false, 7}),
    Large(Tiled({"large_rgba_tiles_lzw", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW}, 128, 96)),
};

class TiffRowsRead : public testing::TestWithParam<TiffKind> {};

// Each row as stored, and, through the whole-image decoder, the same.
TEST_P(TiffRowsRead, GivesEveryRowAsStored) {
    const TiffKind &k = GetParam();
    const std::vector<uint8_t> file = MakeTiff(k);
    MemorySource in(file);
    RowLayout layout;
    ImageMetadata metadata;
    std::string error;
    std::unique_ptr<RowDecoder> rows = OpenTiffRows(in, &layout, &metadata, &error);
    ASSERT_NE(rows, nullptr) << error;
    EXPECT_EQ(layout.width, static_cast<int32_t>(k.width));
    EXPECT_EQ(layout.height, static_cast<int32_t>(k.height));
    EXPECT_EQ(layout.alpha, k.extra != 0);
    Image whole;
    ASSERT_TRUE(DecodeTiff(file, &whole, &error)) << error;
    std::vector<uint8_t> bgr(size_t{k.width} * 3), alpha(k.width), expectedBgr, expectedAlpha;
    for (uint32_t y = 0; y < k.height; ++y) {
        ASSERT_TRUE(rows->NextRow(bgr.data(), layout.alpha ? alpha.data() : nullptr, &error)) << y << ": " << error;
        ExpectedRow(k, y, &expectedBgr, &expectedAlpha);
        ASSERT_EQ(bgr, expectedBgr) << "row " << y;
        ASSERT_TRUE(std::equal(bgr.begin(), bgr.end(), whole.bgr.begin() + y * bgr.size())) << "row " << y;
        if (layout.alpha) {
            ASSERT_EQ(alpha, expectedAlpha) << "row " << y;
            ASSERT_TRUE(std::equal(alpha.begin(), alpha.end(), whole.alpha.begin() + y * k.width)) << "row " << y;
        }
    }
    // Read in parts, not whole.
    EXPECT_LT(in.largestRead, file.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiffRowsRead, testing::ValuesIn(kStreamed),
                         [](const testing::TestParamInfo<TiffKind> &info) { return std::string(info.param.name); });

// Kinds the row reader does not hand over as stored go the whole-image
// way, which reads them (the RGBA reader) or names what it does not read;
// so does a page placed off the corner, whose place rows cannot carry.
TEST(TiffRows, SendsOtherKindsTheWholeImageWay) {
    TiffKind placed{"placed_off_the_corner"};
    placed.xPosition = 0.5f;
    const TiffKind kinds[] = {
        placed,
        {"two_pages", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_LZW, PREDICTOR_NONE, false, 5, 0, 0, 8, PLANARCONFIG_CONTIG,
         2},
        {"associated_alpha", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_ASSOCALPHA},
        {"sixteen_bits", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_LZW, PREDICTOR_NONE, false, 5, 0, 0, 16},
        {"planes", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_NONE, PREDICTOR_NONE, false, 5, 0, 0, 8, PLANARCONFIG_SEPARATE},
    };
    for (const TiffKind &k : kinds) {
        const std::vector<uint8_t> file = MakeTiff(k);
        MemorySource in(file);
        RowLayout layout;
        ImageMetadata metadata;
        std::string error;
        EXPECT_EQ(OpenTiffRows(in, &layout, &metadata, &error), nullptr) << k.name;
        EXPECT_EQ(error, "") << k.name;
        Image whole;
        EXPECT_TRUE(DecodeTiff(file, &whole, &error)) << k.name << ": " << error;
        EXPECT_EQ(whole.placement.left, k.xPosition != 0 ? 36 : 0) << k.name;
    }
}

uint32_t Little32(const std::vector<uint8_t> &file, size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

// Moves a little-endian file's last strip to `offset`, so that its bytes
// run past the end of the file.
void MoveLastStrip(std::vector<uint8_t> *file, uint32_t offset) {
    const size_t directory = Little32(*file, 4);
    const size_t entries = (*file)[directory] | (*file)[directory + 1] << 8;
    for (size_t e = 0; e < entries; ++e) {
        const size_t entry = directory + 2 + e * 12;
        if (((*file)[entry] | (*file)[entry + 1] << 8) != TIFFTAG_STRIPOFFSETS) continue;
        const size_t count = Little32(*file, entry + 4);
        const size_t last = Little32(*file, entry + 8) + (count - 1) * 4;
        for (int i = 0; i < 4; ++i) (*file)[last + i] = static_cast<uint8_t>(offset >> (8 * i));
        return;
    }
    FAIL() << "no strip offsets";
}

void ExpectCutShortFailure(const TiffKind &k) {
    std::vector<uint8_t> file = MakeTiff(k);
    MoveLastStrip(&file, static_cast<uint32_t>(file.size() - 4));
    MemorySource in(file);
    RowLayout layout;
    ImageMetadata metadata;
    std::string error;
    std::unique_ptr<RowDecoder> rows = OpenTiffRows(in, &layout, &metadata, &error);
    ASSERT_NE(rows, nullptr) << error;
    std::vector<uint8_t> bgr(size_t{k.width} * 3);
    const uint32_t lastStripStart = (k.height - 1) / k.rowsPerStrip * k.rowsPerStrip;
    for (uint32_t y = 0; y < lastStripStart; ++y)
        ASSERT_TRUE(rows->NextRow(bgr.data(), nullptr, &error)) << y << ": " << error;
    EXPECT_FALSE(rows->NextRow(bgr.data(), nullptr, &error));
    EXPECT_EQ(error, "truncated TIFF data");
    Image whole;
    EXPECT_FALSE(DecodeTiff(file, &whole, &error));
    EXPECT_EQ(error, "truncated TIFF data");
}

// The last strip cut short: the rows before it come, then the reason the
// whole-image decoder gives.
TEST(TiffRows, StripCutShortFailsMidStream) {
    for (const TiffKind &k : {TiffKind{"cut", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_LZW, PREDICTOR_NONE, false, 5, 0, 0, 8,
                                       PLANARCONFIG_CONTIG, 1, true, 37, 40},
                              Large(TiffKind{"cut_read_on_threads"})}) {
        SCOPED_TRACE(k.name);
        ExpectCutShortFailure(k);
    }
}

// Rows written as they come give EncodeTiff's bytes for the same image,
// which read back to the image; a sink that fills up fails as a write.
TEST(TiffRowEncoder, WritesEncodeTiffsBytes) {
    for (const bool withAlpha : {false, true}) {
        Image image;
        // Strips of 72 or 54 rows, the last one short, in more than one of
        // the writer's batches.
        image.width = 301, image.height = 9001;
        image.bgr.assign(size_t{301} * 9001 * 3, 0);
        for (size_t i = 0; i < image.bgr.size(); ++i) image.bgr[i] = Sample(i, static_cast<uint32_t>(i / 903));
        if (withAlpha) image.alpha.assign(size_t{301} * 9001, 0), image.alpha[7] = 255, image.alpha[9000] = 90;
        std::vector<uint8_t> whole;
        std::string error;
        ASSERT_TRUE(EncodeTiff(image, EncodeSettingsFor(kTiffFormat), &whole, &error)) << error;
        const RowLayout layout{image.width, image.height, withAlpha};
        MemorySink sink;
        std::unique_ptr<RowEncoder> rows = OpenTiffRowEncoder(layout, ImageMetadata(), EncodeSettingsFor(kTiffFormat), sink, &error);
        ASSERT_NE(rows, nullptr) << error;
        for (size_t y = 0; y < 9001; ++y)
            ASSERT_TRUE(rows->PutRow(image.bgr.data() + y * 903, withAlpha ? image.alpha.data() + y * 301 : nullptr,
                                     &error))
                << error;
        ASSERT_TRUE(rows->Finish(&error)) << error;
        EXPECT_EQ(sink.bytes.size(), whole.size());
        EXPECT_TRUE(sink.bytes == whole) << "alpha " << withAlpha << ", first difference at "
                                         << std::mismatch(sink.bytes.begin(), sink.bytes.end(), whole.begin()).first -
                                                sink.bytes.begin();
        Image back;
        ASSERT_TRUE(DecodeTiff(sink.bytes, &back, &error)) << error;
        EXPECT_EQ(back.bgr, image.bgr);
        EXPECT_EQ(back.alpha, image.alpha);

        MemorySink full(whole.size() / 2);
        rows = OpenTiffRowEncoder(layout, ImageMetadata(), EncodeSettingsFor(kTiffFormat), full, &error);
        ASSERT_NE(rows, nullptr) << error;
        bool written = true;
        for (size_t y = 0; y < 9001 && written; ++y)
            written = rows->PutRow(image.bgr.data() + y * 903, withAlpha ? image.alpha.data() + y * 301 : nullptr,
                                   &error);
        EXPECT_FALSE(written && rows->Finish(&error));
        EXPECT_EQ(error, "write failed");
    }
}

// The blocks a TIFF carries: a profile, XMP, a comment and an artist, a
// density per metre (a BMP's), and EXIF with a value outside its entry and
// a SHORT, in the layout the decoder gives the block back in.
ImageMetadata CarriedMetadata() {
    ImageMetadata m;
    // An RGB profile's header alone: enough for the profile to fit RGB output.
    m.iccProfile.assign(128, 0);
    m.iccProfile[3] = 128;
    std::memcpy(m.iccProfile.data() + 16, "RGB ", 4);
    std::memcpy(m.iccProfile.data() + 36, "acsp", 4);
    m.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    m.text = {{"Comment", "streamed"}, {"tiff:artist", "someone"}};
    m.resolution = {ResolutionUnit::PerMetre, 2835, 3937};
    m.exif = {'I', 'I', 42, 0, 8, 0, 0, 0,
              1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,                   // IFD0: the EXIF pointer
              2, 0, 0x9a, 0x82, 5, 0, 1, 0, 0, 0, 56, 0, 0, 0,                               // ExposureTime
              0x27, 0x88, 3, 0, 1, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0,                        // ISO 200
              1, 0, 0, 0, 250, 0, 0, 0};                                                     // 1/250
    return m;
}

// The names of the EXIF first directory's tags, with the text of ASCII ones.
std::string FirstDirectoryTags(const std::vector<uint8_t> &exif) {
    std::string tags;
    for (const ExifField &f : ExifFirstDirectory(exif)) tags += ExifTagName(f.tag) + (f.type == 2 ? "=" + f.text : "") + ";";
    return tags;
}

// `sameExif`: byte for byte; otherwise, as a page read back gives it, the
// page's own text tags, Orientation and resolution join the first
// directory (the EXIF directory's own values the script test reads).
void ExpectSameMetadata(const ImageMetadata &got, const ImageMetadata &want, const std::string &what,
                        bool sameExif = true) {
    EXPECT_EQ(got.iccProfile, want.iccProfile) << what;
    EXPECT_EQ(got.xmp, want.xmp) << what;
    if (sameExif) {
        EXPECT_EQ(got.exif, want.exif) << what;
    } else {
        EXPECT_EQ(FirstDirectoryTags(got.exif),
                  "ImageDescription=streamed;Orientation;XResolution;YResolution;ResolutionUnit;Artist=someone;tag 0x8769;")
            << what;
    }
    EXPECT_EQ(got.resolution.unit, want.resolution.unit) << what;
    EXPECT_EQ(got.resolution.x, want.resolution.x) << what;
    EXPECT_EQ(got.resolution.y, want.resolution.y) << what;
    ASSERT_EQ(got.text.size(), want.text.size()) << what;
    for (size_t i = 0; i < got.text.size(); ++i) {
        EXPECT_EQ(got.text[i].keyword, want.text[i].keyword) << what;
        EXPECT_EQ(got.text[i].text, want.text[i].text) << what;
    }
}

// A page streamed out is the whole-image encoder's, byte for byte, with
// the input's metadata and in the input's compression; streamed back in,
// it hands over the metadata that the whole-image decoder reads, which is
// the metadata written.
TEST(TiffRowEncoder, WritesEncodeTiffsBytesWithTheInputsMetadataAndCompression) {
    struct Case {
        const char *name;
        uint16_t compression;  // 0: no TIFF coding read, so LZW
        bool alpha;
    };
    const Case cases[] = {{"LZW", 0, false},        {"Deflate", COMPRESSION_ADOBE_DEFLATE, true},
                          {"PackBits", COMPRESSION_PACKBITS, false}, {"none", COMPRESSION_NONE, true},
                          {"JPEG", COMPRESSION_JPEG, false},       {"JPEG with alpha", COMPRESSION_JPEG, true}};
    for (const Case &c : cases) {
        Image image;
        image.width = 301, image.height = 200;
        image.bgr.assign(size_t{301} * 200 * 3, 0);
        for (size_t i = 0; i < image.bgr.size(); ++i) image.bgr[i] = Sample(i, static_cast<uint32_t>(i / 903));
        if (c.alpha) image.alpha.assign(size_t{301} * 200, 200);
        image.metadata = CarriedMetadata();
        if (c.compression != 0) {
            TiffCoding &coding = EditCoding<TiffCoding>(&image.metadata);
            coding.compression = c.compression;
            coding.predictor = c.compression == COMPRESSION_ADOBE_DEFLATE;
            coding.jpegQuality = c.compression == COMPRESSION_JPEG ? 80 : 0;
        }
        std::vector<uint8_t> whole;
        std::string error;
        ASSERT_TRUE(EncodeTiff(image, EncodeSettingsFor(kTiffFormat), &whole, &error)) << c.name << ": " << error;
        MemorySink sink;
        std::unique_ptr<RowEncoder> rows =
            OpenTiffRowEncoder({image.width, image.height, c.alpha}, image.metadata, EncodeSettingsFor(kTiffFormat), sink, &error);
        ASSERT_NE(rows, nullptr) << c.name << ": " << error;
        for (size_t y = 0; y < 200; ++y)
            ASSERT_TRUE(rows->PutRow(image.bgr.data() + y * 903, c.alpha ? image.alpha.data() + y * 301 : nullptr,
                                     &error))
                << c.name << ": " << error;
        ASSERT_TRUE(rows->Finish(&error)) << c.name << ": " << error;
        EXPECT_TRUE(sink.bytes == whole) << c.name << ": streamed and whole-image bytes differ";

        Image back;
        ASSERT_TRUE(DecodeTiff(whole, &back, &error)) << c.name << ": " << error;
        ExpectSameMetadata(back.metadata, image.metadata, std::string(c.name) + ", whole", false);
        ASSERT_NE(CodingOf<TiffCoding>(back.metadata), nullptr) << c.name;
        const TiffCoding &read = *CodingOf<TiffCoding>(back.metadata);
        EXPECT_EQ(read.compression, c.compression == 0 ? COMPRESSION_LZW : c.compression) << c.name;
        BytesInMemory in(whole);
        RowLayout layout;
        ImageMetadata streamed;
        const std::unique_ptr<RowDecoder> streaming = OpenTiffRows(in, &layout, &streamed, &error);
        // YCbCr (JPEG without alpha) goes the whole-image way.
        if (c.compression == COMPRESSION_JPEG && !c.alpha) {
            EXPECT_EQ(streaming, nullptr) << c.name;
            EXPECT_EQ(error, "") << c.name;
            continue;
        }
        ASSERT_NE(streaming, nullptr) << c.name << ": " << error;
        ExpectSameMetadata(streamed, back.metadata, std::string(c.name) + ", streamed");
        ASSERT_NE(CodingOf<TiffCoding>(streamed), nullptr) << c.name;
        EXPECT_EQ(CodingOf<TiffCoding>(streamed)->compression, read.compression) << c.name;
        EXPECT_EQ(CodingOf<TiffCoding>(streamed)->jpegQuality, read.jpegQuality) << c.name;
    }
}

}  // namespace

namespace {

// A file in memory written with `compression` and its settings, its rows
// either one at a time through libtiff or through TiffStripWriter.
std::vector<uint8_t> WriteWith(uint16_t compression, bool throughStripWriter) {
    const uint32_t width = 301, height = 3001, rowsPerStrip = 16;
    MemorySink sink;
    TiffMessages messages;
    TiffSinkFile file;
    file.out = &sink, file.messages = &messages;
    TiffHandle tiff = OpenTiffWriting(&file);
    const ImageMetadata none;
    TiffPageToWrite page;
    page.width = static_cast<int32_t>(width), page.height = static_cast<int32_t>(height), page.metadata = &none;
    EXPECT_TRUE(tiff && SetTiffPageTags(tiff.get(), &file, page, EncodeSettingsFor(kTiffFormat)));
    TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (compression == COMPRESSION_ADOBE_DEFLATE) {
        TIFFSetField(tiff.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tiff.get(), TIFFTAG_ZIPQUALITY, 1);
    }
    if (compression == COMPRESSION_JPEG) TIFFSetField(tiff.get(), TIFFTAG_JPEGQUALITY, 60);
    std::vector<uint8_t> row(width * 3);
    std::unique_ptr<TiffStripWriter> strips(throughStripWriter ? new TiffStripWriter(tiff.get()) : nullptr);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *into = strips ? strips->NextRow() : row.data();
        for (size_t i = 0; i < row.size(); ++i) into[i] = Sample(i, y);
        if (strips) EXPECT_TRUE(strips->RowDone());
        else EXPECT_EQ(TIFFWriteScanline(tiff.get(), into, y, 0), 1);
    }
    EXPECT_TRUE(!strips || strips->Finish());
    EXPECT_EQ(TIFFFlush(tiff.get()), 1);
    return sink.bytes;
}

// A grey profile makes grey pixels a grey page, one sample and its
// alpha, with the profile; a row of colour, however late, makes the page
// RGB and the profile goes. The rows streamed wait for the last one to
// know which, and give the whole-image encoder's bytes either way.
TEST(TiffRowEncoder, GreyProfileGreyPixelsWriteAGreyPage) {
    struct Case {
        const char *name;
        uint16_t compression;
        bool alpha;
        int colourFrom;  // the first row of colour; 200: none
    };
    const Case cases[] = {{"grey, LZW", 0, false, 200},          {"grey with alpha, LZW", 0, true, 200},
                          {"grey, JPEG", COMPRESSION_JPEG, false, 200}, {"colour in the last row", 0, false, 199},
                          {"colour from the middle, alpha", 0, true, 100}};
    for (const Case &c : cases) {
        Image image;
        image.width = 301, image.height = 200;
        for (uint32_t y = 0; y < 200; ++y)
            for (size_t x = 0; x < 301; ++x)
                for (int k = 0; k < 3; ++k)
                    image.bgr.push_back(static_cast<uint8_t>(Sample(x, y) + (static_cast<int>(y) >= c.colourFrom ? k * 40 : 0)));
        if (c.alpha) image.alpha.assign(size_t{301} * 200, 200);
        image.metadata.iccProfile.assign(128, 0);
        image.metadata.iccProfile[3] = 128;
        std::memcpy(image.metadata.iccProfile.data() + 16, "GRAY", 4);
        std::memcpy(image.metadata.iccProfile.data() + 36, "acsp", 4);
        if (c.compression != 0) {
            TiffCoding &coding = EditCoding<TiffCoding>(&image.metadata);
            coding.compression = c.compression;
            coding.jpegQuality = 80;
        }
        const bool grey = c.colourFrom == 200;
        std::vector<uint8_t> whole;
        std::string error;
        ASSERT_TRUE(EncodeTiff(image, EncodeSettingsFor(kTiffFormat), &whole, &error)) << c.name << ": " << error;
        MemorySink sink;
        std::unique_ptr<RowEncoder> rows =
            OpenTiffRowEncoder({image.width, image.height, c.alpha}, image.metadata, EncodeSettingsFor(kTiffFormat), sink, &error);
        ASSERT_NE(rows, nullptr) << c.name << ": " << error;
        for (size_t y = 0; y < 200; ++y)
            ASSERT_TRUE(rows->PutRow(image.bgr.data() + y * 903, c.alpha ? image.alpha.data() + y * 301 : nullptr,
                                     &error))
                << c.name << ": " << error;
        ASSERT_TRUE(rows->Finish(&error)) << c.name << ": " << error;
        EXPECT_TRUE(sink.bytes == whole) << c.name << ": streamed and whole-image bytes differ";

        BytesInMemory in(whole);
        TiffMessages messages;
        TiffSourceFile file;
        file.in = &in, file.messages = &messages;
        TiffHandle tiff = OpenTiffReading(&file);
        ASSERT_TRUE(tiff) << c.name;
        uint16_t samples = 0, photometric = 0;
        TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(samples, (grey ? 1 : 3) + (c.alpha ? 1 : 0)) << c.name;
        EXPECT_EQ(photometric, grey ? PHOTOMETRIC_MINISBLACK : c.compression == COMPRESSION_JPEG ? PHOTOMETRIC_YCBCR
                                                                                                 : PHOTOMETRIC_RGB)
            << c.name;
        Image back;
        ASSERT_TRUE(DecodeTiff(whole, &back, &error)) << c.name << ": " << error;
        EXPECT_EQ(back.metadata.iccProfile.empty(), !grey) << c.name << ": the profile only on grey";
        if (c.compression == 0) {
            EXPECT_TRUE(back.bgr == std::vector<uint8_t>(image.bgr.begin(), image.bgr.end())) << c.name;
        }
        EXPECT_EQ(back.alpha, image.alpha) << c.name;
    }
}

// Strips compressed several at a time are those libtiff writes a row at a
// time, whatever the compression and its settings; JPEG's lean on the
// directory's tables and are written on the file itself.
TEST(TiffStripWriter, WritesTheBytesOfRowsOneAtATime) {
    for (const uint16_t compression :
         {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS, COMPRESSION_NONE, COMPRESSION_JPEG}) {
        const std::vector<uint8_t> one = WriteWith(compression, false), several = WriteWith(compression, true);
        EXPECT_GT(one.size(), 1000u) << compression;
        EXPECT_TRUE(one == several) << "compression " << compression;
    }
}

}  // namespace
