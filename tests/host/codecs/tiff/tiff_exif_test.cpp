// EXIF's first directory between the block and a TIFF page, on blocks
// built here in both byte orders: what a page written from one holds in
// its own directory and gives back in the block it is read as, what the
// listing says is left out, and crafted directories that cost their tags,
// never more.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/codecs/metadata/exif_first_directory.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/image_formats.h"
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/tiff/tiff_exif_places.h"
#include "tests/support/encode_settings.h"

namespace {

constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kRational = 5;

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> value;  // in the block's byte order; put after the directory when over 4 bytes
};

// A block of IFD0, its values after it and `next` as the link to a second
// directory; with `exif` entries, an EXIF directory after them, which IFD0
// points at last.
class Block {
public:
    explicit Block(bool big) : big_(big) {}
    std::vector<uint8_t> Build(std::vector<Entry> entries, uint32_t next = 0, const std::vector<Entry> &exif = {}) const {
        std::vector<uint8_t> out = {static_cast<uint8_t>(big_ ? 'M' : 'I'), static_cast<uint8_t>(big_ ? 'M' : 'I')};
        Put(&out, 42, 2);
        Put(&out, 8, 4);
        if (!exif.empty()) entries.push_back({0x8769, 4, 1, Numbers({8 + DirectoryBytes(entries) + 12}, 4)});
        Append(&out, entries, next);
        if (!exif.empty()) Append(&out, exif, 0);
        return out;
    }
    std::vector<uint8_t> Numbers(std::vector<uint32_t> numbers, int width) const {
        std::vector<uint8_t> out;
        for (uint32_t n : numbers) Put(&out, n, width);
        return out;
    }
    static std::vector<uint8_t> Text(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end() + 1); }

private:
    static uint32_t DirectoryBytes(const std::vector<Entry> &entries) {
        uint32_t bytes = static_cast<uint32_t>(2 + entries.size() * 12 + 4);
        for (const Entry &e : entries) bytes += e.value.size() > 4 ? static_cast<uint32_t>(e.value.size()) : 0;
        return bytes;
    }
    // A directory where `out` ends, its values after it.
    void Append(std::vector<uint8_t> *out, const std::vector<Entry> &entries, uint32_t next) const {
        Put(out, static_cast<uint32_t>(entries.size()), 2);
        uint32_t data = static_cast<uint32_t>(out->size() + entries.size() * 12 + 4);
        std::vector<uint8_t> values;
        for (const Entry &e : entries) {
            Put(out, e.tag, 2);
            Put(out, e.type, 2);
            Put(out, e.count, 4);
            if (e.value.size() <= 4) {
                std::vector<uint8_t> inline_ = e.value;
                inline_.resize(4, 0);
                out->insert(out->end(), inline_.begin(), inline_.end());
            } else {
                Put(out, data + static_cast<uint32_t>(values.size()), 4);
                values.insert(values.end(), e.value.begin(), e.value.end());
            }
        }
        Put(out, next, 4);
        out->insert(out->end(), values.begin(), values.end());
    }
    void Put(std::vector<uint8_t> *out, uint32_t v, int width) const {
        for (int i = 0; i < width; ++i) out->push_back(static_cast<uint8_t>(v >> (big_ ? 8 * (width - 1 - i) : 8 * i)));
    }
    bool big_;
};

// A camera's first directory: Make, Model and Artist outside their
// entries, Orientation 6, 300 dpi, and an XPComment (BYTE), which TIFF
// has no place for.
std::vector<uint8_t> CameraBlock(bool big, uint32_t next = 0) {
    const Block b(big);
    return b.Build({{0x010f, kAscii, 8, Block::Text("A maker")},
                    {0x0110, kAscii, 9, Block::Text("Model 10")},
                    {0x0112, kShort, 1, b.Numbers({6}, 2)},
                    {0x011a, kRational, 1, b.Numbers({600, 2}, 4)},
                    {0x011b, kRational, 1, b.Numbers({300, 1}, 4)},
                    {0x0128, kShort, 1, b.Numbers({2}, 2)},
                    {0x013b, kAscii, 4, Block::Text("Ann")},
                    {0x9c9c, kByte, 6, {'h', 0, 'i', 0, 0, 0}}},
                   next);
}

Image Photo(std::vector<uint8_t> exif) {
    Image image;
    image.width = 4;
    image.height = 3;
    image.bgr.assign(4 * 3 * 3, 90);
    image.metadata.exif = std::move(exif);
    return image;
}

std::string FieldText(const std::vector<ExifField> &fields, uint16_t tag) {
    for (const ExifField &f : fields)
        if (f.tag == tag) return f.type == kAscii ? f.text : std::to_string(f.numbers.empty() ? 0 : f.numbers[0]);
    return "-";
}

std::string LeftOut(const Image &image, const ImageFormatRow &format) {
    std::string out;
    for (const BlockLeftOut &left : FitMetadata(image.metadata, false, ChooseMetadata(format)).leftOut)
        out += left.block + " (" + left.why + ");";
    return out;
}

class TiffExifFirstDirectory : public testing::TestWithParam<bool> {};

TEST_P(TiffExifFirstDirectory, FirstDirectoryReadAsTheBlockHasIt) {
    const std::vector<ExifField> fields = ExifFirstDirectory(CameraBlock(GetParam()));
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(FieldText(fields, 0x010f), "A maker");
    EXPECT_EQ(FieldText(fields, 0x0112), "6");
    EXPECT_EQ(fields[3].numbers, (std::vector<uint32_t>{600, 2}));
    EXPECT_TRUE(TiffTakes(fields[2]));
    EXPECT_FALSE(TiffTakes(fields[7])) << "XPComment";
}

TEST_P(TiffExifFirstDirectory, TiffPageHoldsTheFirstDirectoryAndGivesItBack) {
    std::vector<uint8_t> tiff;
    std::string error;
    ASSERT_TRUE(EncodeTiff(Photo(CameraBlock(GetParam())), EncodeSettingsFor(kTiffFormat), &tiff, &error)) << error;
    Image back;
    ASSERT_TRUE(DecodeTiff(tiff, &back, &error)) << error;
    const std::vector<ExifField> fields = ExifFirstDirectory(back.metadata.exif);
    std::string got;
    for (uint16_t tag : {0x010f, 0x0110, 0x0112, 0x0128, 0x013b, 0x9c9c}) got += FieldText(fields, tag) + "|";
    EXPECT_EQ(got, "A maker|Model 10|6|2|Ann|-|");
    // The resolution as the block had it, 600/2 an inch.
    for (const ExifField &f : fields)
        if (f.tag == 0x011a) {
            EXPECT_EQ(static_cast<double>(f.numbers[0]) / f.numbers[1], 300.0);
        }
    EXPECT_EQ(back.metadata.resolution.unit, ResolutionUnit::PerInch);
    EXPECT_EQ(back.metadata.resolution.x, 300u);
}

TEST_P(TiffExifFirstDirectory, ListingNamesWhatTiffCannotHold) {
    const Image image = Photo(CameraBlock(GetParam(), /*next=*/8));
    EXPECT_EQ(LeftOut(image, kTiffFormat), "EXIF XPComment (no place in TIFF);EXIF thumbnail (no place in TIFF);");
    EXPECT_EQ(LeftOut(image, kJpegFormat), "");
    EXPECT_EQ(LeftOut(Photo(Block(GetParam()).Build({{0x010f, kAscii, 4, Block::Text("Ann")}})), kTiffFormat), "");
}

// Text items with a TIFF tag of their own are written there, and the
// listing says so; an EXIF text tag that such an item takes the place of
// is named as left out, with the item that holds its tag.
TEST_P(TiffExifFirstDirectory, ListingKnowsWhichTextTiffHolds) {
    Image image = Photo(Block(GetParam()).Build({{0x013b, kAscii, 4, Block::Text("Ann")}}));
    image.metadata.text = {{"tiff:artist", "Bob"}, {"comment", "hello"}, {"Title", "t"}, {"Title", "u"}};
    EXPECT_EQ(LeftOut(image, kTiffFormat),
              "EXIF Artist (the text item tiff:artist holds TIFF's Artist);text Title (no place in TIFF);");
    EXPECT_EQ(LeftOut(image, kJpegFormat), "text (no place in JPEG);");
    image.metadata.text = {{"tiff:artist", "Ann"}, {"tiff:make", "M"}};
    EXPECT_EQ(LeftOut(image, kTiffFormat), "");

    std::vector<uint8_t> tiff;
    std::string error;
    ASSERT_TRUE(EncodeTiff(image, EncodeSettingsFor(kTiffFormat), &tiff, &error)) << error;
    Image back;
    ASSERT_TRUE(DecodeTiff(tiff, &back, &error)) << error;
    std::string got;
    for (const TextItem &item : back.metadata.text) got += item.keyword + "=" + item.text + ";";
    EXPECT_EQ(got, "tiff:artist=Ann;tiff:make=M;");
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffExifFirstDirectory, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "MM" : "II"; });

// Crafted directories: an entry whose value runs off the block is listed
// without its value and written nowhere; a count past the block, or a
// directory that starts past it, gives no fields at all.
TEST(ExifFirstDirectory, CraftedDirectoriesCostTheirTagsAlone) {
    const Block b(false);
    std::vector<uint8_t> off = b.Build({{0x010f, kAscii, 40, Block::Text(std::string(39, 'c'))}, {0x0112, kShort, 1, b.Numbers({3}, 2)}});
    off[8 + 2 + 8] = 0xF0;  // Make's value offset, past the end
    const std::vector<ExifField> fields = ExifFirstDirectory(off);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_FALSE(TiffTakes(fields[0]));
    EXPECT_TRUE(TiffTakes(fields[1]));
    EXPECT_EQ(LeftOut(Photo(off), kTiffFormat), "EXIF Make (no place in TIFF);");

    std::vector<uint8_t> tiff;
    std::string error;
    ASSERT_TRUE(EncodeTiff(Photo(off), EncodeSettingsFor(kTiffFormat), &tiff, &error)) << error;
    Image back;
    ASSERT_TRUE(DecodeTiff(tiff, &back, &error)) << error;
    EXPECT_EQ(FieldText(ExifFirstDirectory(back.metadata.exif), 0x0112), "3");
    EXPECT_EQ(FieldText(ExifFirstDirectory(back.metadata.exif), 0x010f), "-");

    std::vector<uint8_t> counted = off;
    counted[8] = 0xFF;  // 255 entries in a block of a few dozen bytes
    EXPECT_TRUE(ExifFirstDirectory(counted).empty());
    std::vector<uint8_t> far = off;
    far[4] = 0xFF;  // IFD0 past the end
    EXPECT_TRUE(ExifFirstDirectory(far).empty());
    EXPECT_FALSE(HasSecondDirectory(far));
}

// An EXIF directory whose Interoperability pointer leads past the block is
// written without it; a page whose EXIF pointer leads past the file is
// read with its own tags, the EXIF directory named as left out.
TEST(ExifFirstDirectory, DirectoriesPointedPastTheEndCostThemselvesAlone) {
    const Block b(false);
    const std::vector<uint8_t> exif = b.Build({{0x0112, kShort, 1, b.Numbers({5}, 2)}}, 0,
                                              {{0x8827, kShort, 1, b.Numbers({400}, 2)},
                                               {0xa005, 4, 1, b.Numbers({0xFFFF00}, 4)}});  // Interoperability
    std::vector<uint8_t> tiff;
    std::string error;
    ASSERT_TRUE(EncodeTiff(Photo(exif), EncodeSettingsFor(kTiffFormat), &tiff, &error)) << error;
    Image back;
    ASSERT_TRUE(DecodeTiff(tiff, &back, &error)) << error;
    EXPECT_TRUE(back.metadata.leftOut.empty());
    const std::vector<uint8_t> &got = back.metadata.exif;
    const std::vector<uint8_t> iso = {0x27, 0x88, 3, 0, 1, 0, 0, 0, 0x90, 0x01};
    EXPECT_NE(std::search(got.begin(), got.end(), iso.begin(), iso.end()), got.end()) << "ISO 400 kept";
    const std::vector<uint8_t> interop = {0x05, 0xa0};
    EXPECT_EQ(std::search(got.begin(), got.end(), interop.begin(), interop.end()), got.end()) << "no Interoperability";

    // The page's EXIF pointer (tag 34665, of one LONG or IFD) sent past the file.
    const std::vector<uint8_t> pointer = {0x69, 0x87};
    auto at = std::search(tiff.begin(), tiff.end(), pointer.begin(), pointer.end());
    ASSERT_NE(at, tiff.end());
    ASSERT_EQ(at[4], 1);
    at[8] = at[9] = at[10] = 0x7F;
    Image cut;
    ASSERT_TRUE(DecodeTiff(tiff, &cut, &error)) << error;
    EXPECT_EQ(FieldText(ExifFirstDirectory(cut.metadata.exif), 0x0112), "5");
    EXPECT_EQ(FieldText(ExifFirstDirectory(cut.metadata.exif), kExifPointerTag), "-");
    ASSERT_EQ(cut.metadata.leftOut.size(), 1u);
    EXPECT_EQ(cut.metadata.leftOut[0], "EXIF left out: its directory does not fit in the file");
}

// Orientation values TIFF does not define, and a rational of no
// denominator, are not written into the page.
TEST(ExifFirstDirectory, ValuesTiffDoesNotDefineAreNotTaken) {
    const Block b(true);
    const std::vector<ExifField> fields =
        ExifFirstDirectory(b.Build({{0x0112, kShort, 1, b.Numbers({9}, 2)}, {0x011a, kRational, 1, b.Numbers({72, 0}, 4)},
                                    {0x0110, kShort, 1, b.Numbers({1}, 2)}}));
    ASSERT_EQ(fields.size(), 3u);
    for (const ExifField &f : fields) EXPECT_FALSE(TiffTakes(f)) << f.tag;
}

}  // namespace
