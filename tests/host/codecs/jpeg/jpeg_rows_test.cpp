// The JPEG row codecs against the whole-image ones: the same pixels and
// metadata read from every kind of file that streams, the same bytes
// written for every image and setting, and the files that do not stream
// sent back to the whole-image way.
#include <gtest/gtest.h>

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "host/codecs/image_formats.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/jpeg/jpeg_coding.h"
#include "tests/support/edit_coding.h"
#include "tests/support/encode_settings.h"
#include "host/codecs/jpeg/jpeg_session.h"
#include "tests/support/memory_bytes.h"

namespace {

// A file made here, with libjpeg, so that every coding a reader meets can
// be asked for.
struct FileKind {
    const char *name;
    J_COLOR_SPACE stored = JCS_YCbCr;  // JCS_GRAYSCALE, JCS_CMYK or JCS_YCCK besides
    int lumaH = 2, lumaV = 2;
    unsigned restartInterval = 0;  // in MCUs
    bool arithmetic = false;
    bool progressive = false;
    bool scanPerComponent = false;  // sequential, one scan a component
    bool adobeMarker = true;         // CMYK and YCCK only
    bool metadata = false;
    bool streams = true;
    int width = 67, height = 45;  // not whole MCUs, so that the edges are padded
};

uint8_t Sample(int x, int y, int c) { return static_cast<uint8_t>((x * 7 + y * 3 + c * 50 + (x * y) % 23) & 0xFF); }

void WriteMetadata(j_compress_ptr info) {
    const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\0";
    jpeg_write_marker(info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif), sizeof exif - 1);
    const char comment[] = "a comment";
    jpeg_write_marker(info, JPEG_COM, reinterpret_cast<const JOCTET *>(comment), sizeof comment - 1);
    std::vector<JOCTET> icc(300, 7);
    std::copy_n("RGB ", 4, icc.begin() + 16);
    jpeg_write_icc_profile(info, icc.data(), static_cast<unsigned>(icc.size()));
}

void SetScans(j_compress_ptr info, std::vector<jpeg_scan_info> *scans) {
    for (int c = 0; c < info->num_components; ++c) {
        jpeg_scan_info scan = {};
        scan.comps_in_scan = 1;
        scan.component_index[0] = c;
        scan.Se = DCTSIZE2 - 1;
        scans->push_back(scan);
    }
    info->scan_info = scans->data();
    info->num_scans = static_cast<int>(scans->size());
}

std::vector<uint8_t> MakeJpeg(const FileKind &kind) {
    jpeg_compress_struct info = {};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    const bool grey = kind.stored == JCS_GRAYSCALE;
    const bool cmyk = kind.stored == JCS_CMYK || kind.stored == JCS_YCCK;
    info.image_width = kind.width;
    info.image_height = kind.height;
    info.input_components = grey ? 1 : cmyk ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, kind.stored);
    jpeg_set_quality(&info, 80, TRUE);
    info.comp_info[0].h_samp_factor = kind.lumaH;
    info.comp_info[0].v_samp_factor = kind.lumaV;
    info.restart_interval = kind.restartInterval;
    info.arith_code = kind.arithmetic;
    info.write_Adobe_marker = cmyk && kind.adobeMarker;
    if (kind.metadata) info.X_density = info.Y_density = 300, info.density_unit = 1;
    std::vector<jpeg_scan_info> scans;
    if (kind.progressive) jpeg_simple_progression(&info);
    if (kind.scanPerComponent) SetScans(&info, &scans);
    jpeg_start_compress(&info, TRUE);
    if (kind.metadata) WriteMetadata(&info);
    std::vector<uint8_t> row(static_cast<size_t>(kind.width) * info.input_components);
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = Sample(static_cast<int>(i / info.input_components), info.next_scanline,
                            static_cast<int>(i % info.input_components));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

// The rows as an image; false with the reason when a row or the opening
// failed, *streamed false when the file was sent the whole-image way.
bool DecodeRows(const std::vector<uint8_t> &bytes, Image *image, bool *streamed, std::string *error,
                size_t *largestRead = nullptr) {
    MemorySource source(bytes);
    RowLayout layout;
    std::unique_ptr<RowDecoder> rows = OpenJpegRows(source, &layout, &image->metadata, error);
    *streamed = rows != nullptr;
    if (rows == nullptr) return false;
    EXPECT_FALSE(layout.alpha);
    image->width = layout.width;
    image->height = layout.height;
    image->bgr.assign(static_cast<size_t>(layout.width) * layout.height * 3, 0);
    for (int32_t y = 0; y < layout.height; ++y)
        if (!rows->NextRow(image->bgr.data() + static_cast<size_t>(y) * layout.width * 3, nullptr, error))
            return false;
    if (largestRead != nullptr) *largestRead = source.largestRead;
    return true;
}

void ExpectSameMetadata(const ImageMetadata &a, const ImageMetadata &b, const char *name) {
    EXPECT_EQ(a.exif, b.exif) << name;
    EXPECT_EQ(a.iccProfile, b.iccProfile) << name;
    EXPECT_EQ(a.xmp, b.xmp) << name;
    EXPECT_EQ(a.photoshop, b.photoshop) << name;
    ASSERT_EQ(a.text.size(), b.text.size()) << name;
    for (size_t i = 0; i < a.text.size(); ++i) EXPECT_EQ(a.text[i].text, b.text[i].text) << name;
    EXPECT_EQ(a.resolution.unit, b.resolution.unit) << name;
    EXPECT_EQ(a.resolution.x, b.resolution.x) << name;
    ASSERT_TRUE(CodingOf<JpegCoding>(a) != nullptr && CodingOf<JpegCoding>(b) != nullptr) << name;
    const JpegCoding &p = *CodingOf<JpegCoding>(a), &q = *CodingOf<JpegCoding>(b);
    EXPECT_EQ(p.tableCount, q.tableCount) << name;
    EXPECT_TRUE(std::equal(&p.tables[0][0], &p.tables[0][0] + 4 * 64, &q.tables[0][0])) << name;
    EXPECT_EQ(p.components, q.components) << name;
    EXPECT_TRUE(std::equal(p.horizontal, p.horizontal + 4, q.horizontal)) << name;
    EXPECT_TRUE(std::equal(p.vertical, p.vertical + 4, q.vertical)) << name;
    EXPECT_TRUE(std::equal(p.tableOf, p.tableOf + 4, q.tableOf)) << name;
}

const FileKind kKinds[] = {
    {"4:2:0 with metadata", JCS_YCbCr, 2, 2, 0, false, false, false, true, true},
    {"4:2:2", JCS_YCbCr, 2, 1},
    {"4:4:4 restarting every MCU", JCS_YCbCr, 1, 1, 1},
    {"4:2:0 restarting every 3 MCUs", JCS_YCbCr, 2, 2, 3},
    {"grey", JCS_GRAYSCALE, 1, 1},
    {"CMYK with Adobe's inverted inks", JCS_CMYK, 1, 1},
    {"CMYK without an Adobe marker", JCS_CMYK, 1, 1, 0, false, false, false, false},
    {"YCCK", JCS_YCCK, 2, 2},
    {"arithmetic coded", JCS_YCbCr, 2, 2, 0, true},
    {"progressive", JCS_YCbCr, 2, 2, 0, false, true, false, true, true, false},
    {"progressive, arithmetic coded", JCS_YCbCr, 2, 2, 0, true, true, false, true, false, false},
    {"one scan a component", JCS_YCbCr, 2, 2, 0, false, false, true, true, false, false},
};

TEST(JpegRows, SamePixelsAndMetadataAsTheWholeImageDecoder) {
    for (const FileKind &kind : kKinds) {
        const std::vector<uint8_t> bytes = MakeJpeg(kind);
        Image whole, streamed;
        std::string wholeError, rowError;
        ASSERT_TRUE(DecodeJpeg(bytes, &whole, &wholeError)) << kind.name << ": " << wholeError;
        bool opened = false;
        const bool ok = DecodeRows(bytes, &streamed, &opened, &rowError);
        ASSERT_EQ(opened, kind.streams) << kind.name << ": " << rowError;
        if (!kind.streams) {
            EXPECT_EQ(rowError, "") << kind.name;  // the whole-image way, not a failure
            continue;
        }
        ASSERT_TRUE(ok) << kind.name << ": " << rowError;
        EXPECT_EQ(streamed.width, whole.width) << kind.name;
        EXPECT_EQ(streamed.height, whole.height) << kind.name;
        EXPECT_TRUE(streamed.bgr == whole.bgr) << kind.name;
        ExpectSameMetadata(streamed.metadata, whole.metadata, kind.name);
    }
}

// A large file is read a buffer at a time, never whole.
TEST(JpegRows, ReadInParts) {
    FileKind kind = kKinds[2];
    kind.width = kind.height = 1024;
    const std::vector<uint8_t> bytes = MakeJpeg(kind);
    Image image;
    bool opened = false;
    std::string error;
    size_t largestRead = 0;
    ASSERT_TRUE(DecodeRows(bytes, &image, &opened, &error, &largestRead)) << error;
    EXPECT_LT(largestRead * 4, bytes.size());
}

// A comment segment after the scan, before the end marker, where only
// the decoder's finishing reads.
std::vector<uint8_t> WithCommentAfterTheScan(std::vector<uint8_t> bytes) {
    bytes.resize(bytes.size() - 2);
    const uint8_t segment[] = {0xFF, JPEG_COM, 0, 102};
    bytes.insert(bytes.end(), segment, segment + sizeof segment);
    bytes.insert(bytes.end(), 100, 'c');
    bytes.push_back(0xFF);
    bytes.push_back(JPEG_EOI);
    return bytes;
}

// Cut anywhere, in the header, among the rows, just before the end marker
// or after the scan: the file fails both ways, as truncated.
TEST(JpegRows, TruncatedFailsLikeTheWholeImageDecoder) {
    FileKind kind = kKinds[0];
    kind.width = kind.height = 256;
    const std::vector<uint8_t> bytes = MakeJpeg(kind), commented = WithCommentAfterTheScan(bytes);
    const std::vector<uint8_t> cuts[] = {
        {bytes.begin(), bytes.begin() + 200},
        {bytes.begin(), bytes.begin() + bytes.size() / 2},
        {bytes.begin(), bytes.end() - 100},
        {bytes.begin(), bytes.end() - 2},
        {commented.begin(), commented.end() - 50},
    };
    for (const std::vector<uint8_t> &part : cuts) {
        Image whole, streamed;
        std::string wholeError, rowError;
        bool opened = false;
        EXPECT_FALSE(DecodeJpeg(part, &whole, &wholeError)) << part.size();
        EXPECT_FALSE(DecodeRows(part, &streamed, &opened, &rowError)) << part.size();
        EXPECT_NE(wholeError.find("truncated"), std::string::npos) << part.size() << ": " << wholeError;
        EXPECT_NE(rowError.find("truncated"), std::string::npos) << part.size() << ": " << rowError;
    }
}

std::vector<uint8_t> EncodeRows(const Image &image, const EncodeSettings &settings) {
    MemorySink sink;
    RowLayout layout;
    layout.width = image.width;
    layout.height = image.height;
    std::string error;
    std::unique_ptr<RowEncoder> encoder = OpenJpegRowEncoder(layout, image.metadata, settings, sink, &error);
    EXPECT_NE(encoder, nullptr) << error;
    if (encoder == nullptr) return {};
    for (int32_t y = 0; y < image.height; ++y)
        EXPECT_TRUE(encoder->PutRow(image.bgr.data() + static_cast<size_t>(y) * image.width * 3, nullptr, &error));
    EXPECT_TRUE(encoder->Finish(&error)) << error;
    return sink.bytes;
}

std::vector<uint8_t> EncodeWhole(const Image &image, const EncodeSettings &settings) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeJpeg(image, settings, &bytes, &error)) << error;
    return bytes;
}

Image DecodedImage(const FileKind &kind) {
    Image image;
    std::string error;
    EXPECT_TRUE(DecodeJpeg(MakeJpeg(kind), &image, &error)) << error;
    return image;
}

// A JPEG's own coding (colour, or grey and CMYK by their nearest quality),
// a quality asked for, no coding at all, metadata or none.
TEST(JpegRowEncoder, SameBytesAsTheWholeImageEncoder) {
    struct Case {
        const char *name;
        Image image;
        int quality;
        bool strip;
    };
    Image notJpeg = DecodedImage(kKinds[1]);
    notJpeg.metadata = ImageMetadata();
    notJpeg.metadata.text = {{"Comment", "from a PNG"}};
    notJpeg.metadata.resolution = {ResolutionUnit::PerMetre, 11811, 11811};
    const Case cases[] = {
        {"4:2:0 with metadata, its own coding", DecodedImage(kKinds[0]), 0, false},
        {"4:2:0 with metadata, quality 90", DecodedImage(kKinds[0]), 90, false},
        {"4:2:0 with metadata, stripped", DecodedImage(kKinds[0]), 50, true},
        {"4:2:2, its own coding", DecodedImage(kKinds[1]), 0, false},
        {"grey, its nearest quality", DecodedImage(kKinds[4]), 0, false},
        {"CMYK, its nearest quality", DecodedImage(kKinds[5]), 0, false},
        {"no JPEG coding", notJpeg, 0, false},
    };
    for (const Case &c : cases) {
        EncodeSettings settings = EncodeSettingsFor(kJpegFormat);
        settings.quality = c.quality;
        settings.metadata = ChooseMetadata(kJpegFormat, c.strip ? StripBlocks() : KeptBlocks());
        const std::vector<uint8_t> whole = EncodeWhole(c.image, settings);
        EXPECT_FALSE(whole.empty()) << c.name;
        EXPECT_TRUE(EncodeRows(c.image, settings) == whole) << c.name;
    }
}

// A grey profile makes grey pixels a grey JPEG, one component, with the
// profile and, where the input was a grey JPEG, its own table; a row of
// colour, however late, makes it colour and the profile goes. The rows
// streamed wait for the last one to know which: the same bytes either way.
TEST(JpegRowEncoder, GreyProfileGreyPixelsWriteAGreyJpeg) {
    struct Case {
        const char *name;
        int colourFrom;  // the first row of colour; INT_MAX: none
        bool ownCoding;  // decoded from a grey JPEG
    };
    const Case cases[] = {{"grey", INT_MAX, false},
                          {"grey, its own table", INT_MAX, true},
                          {"colour in the last row", 44, false},
                          {"colour from the first row", 0, true}};
    std::vector<uint8_t> greyProfile(128, 0);
    greyProfile[3] = 128;
    std::copy_n("GRAY", 4, greyProfile.begin() + 16);
    std::copy_n("acsp", 4, greyProfile.begin() + 36);
    for (const Case &c : cases) {
        Image image = DecodedImage(kKinds[4]);
        if (!c.ownCoding) {
            image.metadata.coding.reset();
        } else {  // a table no quality scales libjpeg's to, so that only the table itself gives it back
            JpegCoding &own = EditCoding<JpegCoding>(&image.metadata);
            for (int i = 0; i < 64; ++i) own.tables[own.tableOf[0]][i] = static_cast<uint16_t>(2 + i % 5);
        }
        image.metadata.iccProfile = greyProfile;
        for (int y = std::min(c.colourFrom, image.height); y < image.height; ++y)
            image.bgr[static_cast<size_t>(y) * image.width * 3 + 5] ^= 0x40;
        EncodeSettings settings = EncodeSettingsFor(kJpegFormat);
        settings.metadata = ChooseMetadata(kJpegFormat);
        const std::vector<uint8_t> whole = EncodeWhole(image, settings);
        EXPECT_TRUE(EncodeRows(image, settings) == whole) << c.name;
        Image back;
        std::string error;
        ASSERT_TRUE(DecodeJpeg(whole, &back, &error)) << c.name << ": " << error;
        const bool grey = c.colourFrom == INT_MAX;
        const JpegCoding *coding = CodingOf<JpegCoding>(back.metadata);
        ASSERT_NE(coding, nullptr);
        EXPECT_EQ(coding->components, grey ? 1 : 3) << c.name;
        EXPECT_EQ(back.metadata.iccProfile, grey ? greyProfile : std::vector<uint8_t>()) << c.name;
        if (grey && c.ownCoding) {
            const JpegCoding &own = *CodingOf<JpegCoding>(image.metadata);
            EXPECT_TRUE(std::equal(coding->tables[0], coding->tables[0] + 64, own.tables[own.tableOf[0]])) << c.name;
        }
    }
}

// Past the size up to which Huffman tables are fitted, both encoders use
// the standard ones: still the same bytes.
TEST(JpegRowEncoder, SameBytesPastTheFittedTablesBound) {
    Image image;
    image.width = image.height = 4096;
    while (FitJpegHuffmanTables(image.width, image.height)) ++image.height;
    image.bgr.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
    for (size_t i = 0; i < image.bgr.size(); ++i)
        image.bgr[i] = Sample(static_cast<int>(i % 97), static_cast<int>(i / 12289), 0);
    const std::vector<uint8_t> whole = EncodeWhole(image, EncodeSettingsFor(kJpegFormat));
    EXPECT_TRUE(EncodeRows(image, EncodeSettingsFor(kJpegFormat)) == whole);
}

// An output that stops taking bytes fails the row that filled the buffer,
// or the end, with a reason; nothing is said to be written.
TEST(JpegRowEncoder, SinkFailureReported) {
    const Image image = DecodedImage(kKinds[0]);
    for (size_t room : {size_t{0}, size_t{70000}}) {
        MemorySink sink(room);
        RowLayout layout;
        layout.width = 1024;
        layout.height = 1024;
        std::string error;
        std::unique_ptr<RowEncoder> encoder = OpenJpegRowEncoder(layout, image.metadata, EncodeSettingsFor(kJpegFormat), sink, &error);
        bool ok = encoder != nullptr;
        std::vector<uint8_t> row(1024 * 3);
        for (int y = 0; ok && y < layout.height; ++y) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = Sample(static_cast<int>(i), y, 1);
            ok = encoder->PutRow(row.data(), nullptr, &error);
        }
        if (ok) ok = encoder->Finish(&error);
        EXPECT_FALSE(ok) << room;
        EXPECT_EQ(error, "write failed") << room;
    }
}

}  // namespace
