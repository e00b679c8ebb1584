// The PNG row decoder against DecodePng: the same pixels, alpha, metadata
// and reasons for every kind of file, made here chunk by chunk so that the
// chunks' places can be chosen; and the files that do not stream sent back
// to the whole-image way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/png/png_format.h"
#include "tests/support/encode_settings.h"
#include "host/codecs/png/png_chunk_writer.h"

namespace {

struct PngKind {
    const char *name;
    uint8_t colourType;
    uint8_t depth;
    bool transparency = false;  // a tRNS chunk that the first pixel matches
    bool metadataBefore = false;
    bool textAfter = false;
    bool interlaced = false;  // 1 x 1, where Adam7's one pass is the plain row
    bool streams = true;
    int width = 37, height = 23;
};

int SamplesPerPixel(uint8_t colourType) {
    switch (colourType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

uint8_t Sample(size_t i, int y) { return static_cast<uint8_t>((i * 73 + y * 151 + (i * y) % 29) & 0xFF); }

// The sample bytes of every row, each after a filter byte of 0.
std::vector<uint8_t> RawRows(const PngKind &kind) {
    const size_t rowBytes = (static_cast<size_t>(kind.width) * SamplesPerPixel(kind.colourType) * kind.depth + 7) / 8;
    std::vector<uint8_t> raw;
    for (int y = 0; y < kind.height; ++y) {
        raw.push_back(0);
        for (size_t i = 0; i < rowBytes; ++i) raw.push_back(Sample(i, y));
    }
    return raw;
}

// A tRNS key equal to the first pixel, whose samples start the first row.
std::vector<uint8_t> TransparencyFor(const PngKind &kind, const std::vector<uint8_t> &raw) {
    const uint8_t *first = raw.data() + 1;
    if (kind.colourType == 3) return {0, 128, 255};
    std::vector<uint8_t> key;
    const int samples = kind.colourType == 2 ? 3 : 1;
    for (int s = 0; s < samples; ++s) {
        if (kind.depth == 16) {
            key.insert(key.end(), {first[2 * s], first[2 * s + 1]});
        } else {
            key.insert(key.end(), {0, static_cast<uint8_t>(kind.depth == 8 ? first[s] : first[0] >> (8 - kind.depth))});
        }
    }
    return key;
}

void PutText(std::vector<uint8_t> *png, const std::string &keyword, const std::string &text) {
    std::vector<uint8_t> data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    PutChunk(png, "tEXt", data);
}

std::vector<uint8_t> MakePng(const PngKind &kind) {
    const std::vector<uint8_t> raw = RawRows(kind);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header;
    PutBigEndian32(&header, static_cast<uint32_t>(kind.width));
    PutBigEndian32(&header, static_cast<uint32_t>(kind.height));
    header.insert(header.end(), {kind.depth, kind.colourType, 0, 0, static_cast<uint8_t>(kind.interlaced)});
    PutChunk(&png, "IHDR", header);
    if (kind.metadataBefore) {
        PutChunk(&png, "gAMA", {0, 0, 0xB1, 0x8F});
        PutChunk(&png, "pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1});
        PutChunk(&png, "eXIf", {'M', 'M', 0, '*', 0, 0, 0, 8, 0, 0});
        PutText(&png, "Comment", "before the image");
    }
    if (kind.colourType == 3) {
        std::vector<uint8_t> palette;
        for (int i = 0; i < (1 << kind.depth); ++i)
            palette.insert(palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                           static_cast<uint8_t>(i * 7)});
        PutChunk(&png, "PLTE", palette);
    }
    if (kind.transparency) PutChunk(&png, "tRNS", TransparencyFor(kind, raw));
    std::vector<uint8_t> deflated;
    EXPECT_TRUE(Deflated(raw.data(), raw.size(), &deflated));
    // In two chunks, as large files have many.
    const size_t half = deflated.size() / 2;
    PutChunk(&png, "IDAT", deflated.data(), half);
    PutChunk(&png, "IDAT", deflated.data() + half, deflated.size() - half);
    if (kind.textAfter) PutText(&png, "date:create", "2026-12-30T12:00:00+00:00");
    PutChunk(&png, "IEND", nullptr, 0);
    return png;
}

struct Decoded {
    bool ok = false;
    bool streamed = false;  // for the rows: not sent the whole-image way (opened, or refused with a reason)
    std::string error;
    Image image;
};

Decoded DecodeWhole(const std::vector<uint8_t> &bytes) {
    Decoded d;
    d.ok = DecodePng(bytes, &d.image, &d.error);
    return d;
}

Decoded DecodeRows(const std::vector<uint8_t> &bytes) {
    Decoded d;
    BytesInMemory source(bytes);
    RowLayout layout;
    std::unique_ptr<RowDecoder> rows = OpenPngRows(source, &layout, &d.image.metadata, &d.error);
    if (rows != nullptr && !rows->ReadLateMetadata(&d.image.metadata, &d.error)) rows.reset();
    d.streamed = rows != nullptr || !d.error.empty();
    if (rows == nullptr) return d;
    const size_t width = static_cast<size_t>(layout.width);
    d.image.width = layout.width;
    d.image.height = layout.height;
    d.image.bgr.assign(width * layout.height * 3, 0);
    if (layout.alpha) d.image.alpha.resize(width * layout.height);
    for (int32_t y = 0; y < layout.height; ++y)
        if (!rows->NextRow(d.image.bgr.data() + y * width * 3, layout.alpha ? d.image.alpha.data() + y * width : nullptr,
                           &d.error))
            return d;
    d.ok = true;
    return d;
}

void ExpectSameMetadata(const ImageMetadata &a, const ImageMetadata &b, const std::string &name) {
    EXPECT_EQ(a.exif, b.exif) << name;
    EXPECT_EQ(a.iccProfile, b.iccProfile) << name;
    EXPECT_EQ(a.xmp, b.xmp) << name;
    ASSERT_EQ(a.text.size(), b.text.size()) << name;
    for (size_t i = 0; i < a.text.size(); ++i) {
        EXPECT_EQ(a.text[i].keyword, b.text[i].keyword) << name;
        EXPECT_EQ(a.text[i].text, b.text[i].text) << name;
    }
    EXPECT_EQ(a.resolution.unit, b.resolution.unit) << name;
    EXPECT_EQ(a.resolution.x, b.resolution.x) << name;
    ASSERT_EQ(a.colourChunks.size(), b.colourChunks.size()) << name;
    for (size_t i = 0; i < a.colourChunks.size(); ++i) EXPECT_EQ(a.colourChunks[i].data, b.colourChunks[i].data) << name;
}

// Streamed or not as expected, and when streamed, what DecodePng gives.
void ExpectAsWhole(const std::vector<uint8_t> &bytes, bool streams, const std::string &name) {
    const Decoded whole = DecodeWhole(bytes), rows = DecodeRows(bytes);
    ASSERT_EQ(rows.streamed, streams) << name << ": " << rows.error;
    if (!streams) {
        EXPECT_EQ(rows.error, "") << name;  // the whole-image way, not a failure
        return;
    }
    ASSERT_EQ(rows.ok, whole.ok) << name << ": " << whole.error << " / " << rows.error;
    if (!whole.ok) {
        EXPECT_EQ(rows.error, whole.error) << name;
        return;
    }
    EXPECT_EQ(rows.image.width, whole.image.width) << name;
    EXPECT_EQ(rows.image.bgr, whole.image.bgr) << name;
    EXPECT_EQ(rows.image.alpha, whole.image.alpha) << name;
    ExpectSameMetadata(rows.image.metadata, whole.image.metadata, name);
}

const PngKind kKinds[] = {
    {"grey 1-bit", 0, 1},
    {"grey 2-bit with tRNS", 0, 2, true},
    {"grey 4-bit", 0, 4},
    {"grey 8-bit with tRNS and metadata", 0, 8, true, true},
    {"grey 16-bit with tRNS", 0, 16, true},
    {"RGB 8-bit", 2, 8},
    {"RGB 8-bit with tRNS", 2, 8, true},
    {"RGB 16-bit with tRNS and text after the image", 2, 16, true, false, true},
    {"palette 1-bit", 3, 1},
    {"palette 4-bit with tRNS", 3, 4, true},
    {"palette 8-bit with tRNS, metadata and text after", 3, 8, true, true, true},
    {"grey and alpha 8-bit", 4, 8},
    {"grey and alpha 16-bit", 4, 16},
    {"RGBA 8-bit with metadata", 6, 8, false, true},
    {"RGBA 16-bit with text after the image", 6, 16, false, false, true},
    {"interlaced", 2, 8, false, false, false, true, false, 1, 1},
};

TEST(PngRows, SamePixelsAndMetadataAsTheWholeImageDecoder) {
    for (const PngKind &kind : kKinds) ExpectAsWhole(MakePng(kind), kind.streams, kind.name);
}

// Cut in the image data, in the text after it, in the end chunk: both
// fail alike, or both read what is there alike.
TEST(PngRows, CutShortAsTheWholeImageDecoder) {
    const std::vector<uint8_t> png = MakePng({"text after", 2, 8, false, true, true});
    for (size_t cut : {size_t{60}, png.size() / 2, png.size() - 60, png.size() - 30, png.size() - 6}) {
        const std::vector<uint8_t> shorter(png.begin(), png.begin() + cut);
        ExpectAsWhole(shorter, true, "cut at " + std::to_string(cut) + " of " + std::to_string(png.size()));
    }
}

// The bytes read through it, wherever they are.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    int64_t ReadAt(uint64_t offset, void *into, size_t n) override {
        const int64_t got = bytes_.ReadAt(offset, into, n);
        if (got > 0) read += static_cast<uint64_t>(got);
        return got;
    }
    uint64_t read = 0;

private:
    BytesInMemory bytes_;
};

// Text after the image data takes a pass through the rows to be read: not
// when the file is opened, which reads little more than the header (a file
// that then goes the whole-image way is decoded once), but when asked.
TEST(PngRows, MetadataAfterTheImageIsReadOnlyWhenAsked) {
    PngKind kind{"text after", 2, 8, false, true, true};
    kind.width = 300;
    kind.height = 200;
    const std::vector<uint8_t> png = MakePng(kind);
    CountingSource source(png);
    RowLayout layout;
    ImageMetadata metadata;
    std::string error;
    std::unique_ptr<RowDecoder> rows = OpenPngRows(source, &layout, &metadata, &error);
    ASSERT_NE(rows, nullptr) << error;
    EXPECT_LT(source.read, png.size() / 4);
    ASSERT_TRUE(rows->ReadLateMetadata(&metadata, &error)) << error;
    EXPECT_GE(source.read, png.size());
    ASSERT_EQ(metadata.text.size(), 2u);
    EXPECT_EQ(metadata.text[1].keyword, "date:create");
}

TEST(PngRows, AWrongHeaderIsAReasonNotTheWholeImageWay) {
    std::vector<uint8_t> png = MakePng({"RGB", 2, 8});
    png[16 + 8] = 7;  // bit depth
    std::string error;
    BytesInMemory source(png);
    RowLayout layout;
    ImageMetadata metadata;
    EXPECT_EQ(OpenPngRows(source, &layout, &metadata, &error), nullptr);
    std::string wholeError;
    Image image;
    EXPECT_FALSE(DecodePng(png, &image, &wholeError));
    EXPECT_EQ(error, wholeError);
}

}  // namespace
