// The BMP row codecs against the whole-image ones: the same pixels, alpha
// and metadata read from every kind of file that streams, the same failure
// for a file cut short, run-length files sent back to the whole-image way,
// and the same bytes written for every image and setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/bmp/bmp_format.h"
#include "tests/support/encode_settings.h"
#include "tests/support/memory_bytes.h"

namespace {

// Builds BMP files in memory and compares two ways of reading and writing them. MakeBmp turns a
// FileKind into bytes; DecodeBmp and DecodeRows read them, and ExpectSameImage compares the
// results. For writing, EncodeBmp and EncodeRows get the same image and settings, and their bytes
// must match. The row interfaces work on a MemorySource that records its largest read and a
// MemorySink that can run out of room. Several tests pick kKinds entries by index, so the order of
// that table matters. Numbers are written low byte first, as BMP stores them.
void Put16(std::vector<uint8_t> *out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 3780, which is 0x0EC4, becomes C4 0E 00 00.
void Put32(std::vector<uint8_t> *out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// An ICC profile header that passes for RGB, `size` bytes in all.
std::vector<uint8_t> RgbProfile(size_t size) {
    // The size must be at least 40, since the last field set below ends there.
    std::vector<uint8_t> profile(size, 0x5A);
    // Profile numbers are big-endian, unlike the BMP's own: a size of 130 becomes 00 00 00 82.
    for (int i = 0; i < 4; ++i) profile[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    // Offset 16 is the colour space, which the grey profile case further down overwrites; offset
    // 36 is the profile signature.
    std::copy_n("RGB ", 4, profile.begin() + 16);
    std::copy_n("acsp", 4, profile.begin() + 36);
    return profile;
}

// A file made here, so that every header and depth a reader meets can be
// asked for.
struct FileKind {
    const char *name;
    int bits;
    // 1 and 2 are the run-length kinds for 8 and 4 bits; 3 and 6 go with masks, 6 with one for
    // alpha.
    uint32_t compression = 0;
    uint32_t headerSize = 40;  // 12: OS/2; 108, 124: versions 4 and 5
    // Red, green, blue, then alpha if there is one.
    std::vector<uint32_t> masks = {};  // after a 40-byte header, or in a larger one
    bool topDown = false;
    uint32_t coloursUsed = 0;  // fewer than the depth holds: some indices out of range
    bool zeroPixelOffset = false;
    bool profile = false;  // padded to four bytes, as ImageMagick writes it
    // 13 pixels at 24 bits take 39 bytes and one of padding, at 8 bits 13 and three.
    int width = 13, height = 7;  // rows of every padding
    // false: OpenBmpRows must return null with an empty error, which means the whole-image way and
    // not a failure.
    bool streams = true;
};

// Repeatable bytes that vary in both directions, so that swapped rows or shifted columns show. The
// product term keeps rows from being mere shifts of one another; Sample(1, 1) is 37 + 101 + 1 =
// 139.
uint8_t Sample(size_t x, size_t y) { return static_cast<uint8_t>((x * 37 + y * 101 + (x * y) % 29) & 0xFF); }

void PutInfoHeader(const FileKind &kind, uint32_t dataSize, uint32_t profileOffset, uint32_t profileSize,
                   std::vector<uint8_t> *out) {
    Put32(out, kind.headerSize);
    // The 12-byte header has 16-bit sizes and ends after the depth. It has no place for
    // compression, resolution, masks or a top-down mark, so those fields of the kind are ignored.
    if (kind.headerSize == 12) {
        Put16(out, kind.width), Put16(out, kind.height), Put16(out, 1), Put16(out, kind.bits);
        return;
    }
    Put32(out, kind.width);
    // A negative height marks rows stored from the top: -7 is written as 0xFFFFFFF9.
    Put32(out, static_cast<uint32_t>(kind.topDown ? -kind.height : kind.height));
    Put16(out, 1), Put16(out, kind.bits);
    Put32(out, kind.compression), Put32(out, dataSize);
    Put32(out, 3780), Put32(out, 2835);  // 96 and 72 dots an inch
    Put32(out, kind.coloursUsed), Put32(out, 0);
    // Here the masks follow the header and are not counted in headerSize; MakeBmp adds them to the
    // pixel offset as masksAfter.
    if (kind.headerSize == 40) {
        for (uint32_t mask : kind.masks) Put32(out, mask);
        return;
    }
    // Larger headers have four fixed mask fields, so missing masks are written as zero to keep the
    // later fields in place.
    for (size_t i = 0; i < 4; ++i) Put32(out, i < kind.masks.size() ? kind.masks[i] : 0);
    Put32(out, kind.profile ? 0x4D424544 : 0x73524742);
    // 40 bytes of basic fields, 16 of masks, 4 of colour space and these 48 make up the 108 of
    // version 4.
    out->insert(out->end(), 48, 0);
    // Version 5 adds 16 bytes to reach 124. They are written even without a profile, so the header
    // always has its declared length.
    if (kind.headerSize < 124) return;
    Put32(out, 4), Put32(out, profileOffset), Put32(out, profileSize), Put32(out, 0);
}

std::vector<uint8_t> MakeBmp(const FileKind &kind) {
    // Bits round up to whole bytes and then to a multiple of four: 13 pixels at 4 bits are 52
    // bits, 7 bytes, and a stride of 8.
    const size_t rowBytes = (size_t{static_cast<size_t>(kind.width)} * kind.bits + 7) / 8;
    const size_t stride = (rowBytes + 3) / 4 * 4;
    // Zero coloursUsed means a full palette, such as 256 entries for 8 bits. With 200, sample
    // bytes from 200 up point past its end.
    const size_t paletteEntries = kind.bits > 8 ? 0 : kind.coloursUsed ? kind.coloursUsed : 1u << kind.bits;
    const size_t entryBytes = kind.headerSize == 12 ? 3 : 4;
    const size_t masksAfter = kind.headerSize == 40 ? kind.masks.size() * 4 : 0;
    const size_t pixelOffset = 14 + kind.headerSize + masksAfter + paletteEntries * entryBytes;
    const size_t dataSize = stride * kind.height;
    const std::vector<uint8_t> profile = RgbProfile(130);
    std::vector<uint8_t> out = {'B', 'M'};
    // The first of these zeros is the file size, filled in once the length is known.
    Put32(&out, 0), Put32(&out, 0);
    Put32(&out, kind.zeroPixelOffset ? 0 : static_cast<uint32_t>(pixelOffset));
    // The profile follows the pixels, and its offset counts from the info header, hence the 14
    // bytes of file header taken off. 132 is the 130-byte profile with its two bytes of padding.
    PutInfoHeader(kind, static_cast<uint32_t>(dataSize), static_cast<uint32_t>(pixelOffset - 14 + dataSize), 132,
                  &out);
    // Entries are blue, green, red and, except in the 12-byte header's palette, a zero byte. 255 -
    // i differs for each index, so a wrong lookup changes the colour; entry 2 is 34, 253, 10.
    for (size_t i = 0; i < paletteEntries; ++i) {
        out.push_back(static_cast<uint8_t>(i * 17)), out.push_back(static_cast<uint8_t>(255 - i));
        out.push_back(static_cast<uint8_t>(i * 5));
        if (entryBytes == 4) out.push_back(0);
    }
    const bool runLengths = kind.compression == 1 || kind.compression == 2;
    for (size_t y = 0; y < static_cast<size_t>(kind.height); ++y) {
        // A run's length is one byte, so this holds for widths up to 255.
        if (runLengths) {  // a row of one run, then the end of the row
            const uint8_t codes[] = {static_cast<uint8_t>(kind.width), Sample(0, y), 0, 0};
            out.insert(out.end(), codes, codes + 4);
            continue;
        }
        // y counts rows as stored, so the same bytes give an upside-down picture when topDown is
        // set.
        for (size_t x = 0; x < rowBytes; ++x) out.push_back(Sample(x, y));
        out.insert(out.end(), stride - rowBytes, 0);
    }
    // The code 0, 1 ends a run-length bitmap.
    if (runLengths) out.push_back(0), out.push_back(1);
    if (kind.profile) out.insert(out.end(), profile.begin(), profile.end()), out.insert(out.end(), 2, 0);
    const uint32_t size = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<uint8_t>(size >> (8 * i));
    return out;
}

// The rows as an image; false with the reason when the opening or a row
// failed, *streamed false when the file went the whole-image way.
bool DecodeRows(const std::vector<uint8_t> &bytes, Image *image, bool *streamed, std::string *error,
                size_t *largestRead = nullptr) {
    MemorySource source(bytes);
    RowLayout layout;
    std::unique_ptr<RowDecoder> rows = OpenBmpRows(source, &layout, &image->metadata, error);
    *streamed = rows != nullptr;
    // The error tells the two reasons for null apart: it stays empty for a file left to the
    // whole-image way and holds words for a refusal.
    if (rows == nullptr) return false;
    image->width = layout.width;
    image->height = layout.height;
    const size_t width = static_cast<size_t>(layout.width);
    image->bgr.assign(width * layout.height * 3, 0);
    // Without alpha the vector stays empty, as the comparison with the whole-image result needs,
    // and NextRow is given null for it.
    image->alpha.resize(layout.alpha ? width * layout.height : 0);
    for (size_t y = 0; y < static_cast<size_t>(layout.height); ++y)
        if (!rows->NextRow(image->bgr.data() + y * width * 3, layout.alpha ? image->alpha.data() + y * width : nullptr,
                           error))
            return false;
    // Set only after the last row, so that the figure covers the opening and all rows.
    if (largestRead != nullptr) *largestRead = source.largestRead;
    return true;
}

// Five bits of red, six of green, five of blue. The table passes this as a pair of pointers, which
// fills the masks vector from the range.
const uint32_t k565[] = {0xF800, 0x07E0, 0x001F};

// Values follow the order of FileKind's fields. The tests below use entries 3, 8, 9 and 16 by
// position, so a row inserted before them would change what they test.
const FileKind kKinds[] = {
    {"1 bit", 1},
    {"2 bits", 2},
    {"4 bits, 5 colours of 16", 4, 0, 40, {}, false, 5},
    {"8 bits, 200 colours of 256", 8, 0, 40, {}, false, 200},
    {"8 bits, pixel offset left zero", 8, 0, 40, {}, false, 0, true},
    {"16 bits, 5-5-5", 16},
    {"16 bits, 5-6-5 bit fields", 16, 3, 40, {k565, k565 + 3}},
    {"16 bits, 4-4-4-4 alpha bit fields", 16, 6, 40, {0x0F00, 0x00F0, 0x000F, 0xF000}},
    {"24 bits", 24},
    {"24 bits, top-down", 24, 0, 40, {}, true},
    {"32 bits, alpha byte ignored", 32},
    {"32 bits, alpha mask in a version-4 header", 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {"32 bits, 10-10-10 bit fields, top-down", 32, 3, 40, {0x3FF00000, 0xFFC00, 0x3FF}, true},
    {"OS/2, 8 bits", 8, 0, 12},
    {"OS/2, 24 bits", 24, 0, 12},
    {"version 5 with a profile", 24, 0, 124, {}, false, 0, false, true},
    {"version 5 with a profile, alpha, top-down", 32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true, 0, false,
     true},
    {"RLE8", 8, 1, 40, {}, false, 0, false, false, 13, 7, false},
    {"RLE4", 4, 2, 40, {}, false, 0, false, false, 13, 7, false},
};

void ExpectSameImage(const Image &whole, const Image &streamed, const char *name) {
    EXPECT_EQ(streamed.width, whole.width) << name;
    EXPECT_EQ(streamed.height, whole.height) << name;
    // Buffers are compared inside EXPECT_TRUE, so a mismatch prints the name and not thousands of
    // bytes.
    EXPECT_TRUE(streamed.bgr == whole.bgr) << name;
    EXPECT_TRUE(streamed.alpha == whole.alpha) << name;
    EXPECT_TRUE(streamed.metadata.iccProfile == whole.metadata.iccProfile) << name;
    EXPECT_EQ(streamed.metadata.resolution.unit, whole.metadata.resolution.unit) << name;
    EXPECT_EQ(streamed.metadata.resolution.x, whole.metadata.resolution.x) << name;
    EXPECT_EQ(streamed.metadata.resolution.y, whole.metadata.resolution.y) << name;
}

TEST(BmpRows, SamePixelsAlphaAndMetadataAsTheWholeImageDecoder) {
    for (const FileKind &kind : kKinds) {
        const std::vector<uint8_t> bytes = MakeBmp(kind);
        Image whole, streamed;
        std::string wholeError, rowError;
        // The whole-image result is the reference, so it has to succeed before the rows are
        // judged, also for the run-length kinds.
        ASSERT_TRUE(DecodeBmp(bytes, &whole, &wholeError)) << kind.name << ": " << wholeError;
        bool opened = false;
        const bool ok = DecodeRows(bytes, &streamed, &opened, &rowError);
        ASSERT_EQ(opened, kind.streams) << kind.name << ": " << rowError;
        if (!kind.streams) {
            EXPECT_EQ(rowError, "") << kind.name;  // the whole-image way, not a failure
            continue;
        }
        ASSERT_TRUE(ok) << kind.name << ": " << rowError;
        ExpectSameImage(whole, streamed, kind.name);
    }
}

// The table's files are made right: a profile and alpha where asked for,
// so that the comparison above covers them.
TEST(BmpRows, TableFilesCarryWhatTheyClaim) {
    Image image;
    std::string error;
    // Entry 16 is version 5 with a profile and alpha, stored top-down.
    ASSERT_TRUE(DecodeBmp(MakeBmp(kKinds[16]), &image, &error)) << error;
    // The file declares 132 bytes with the padding; the 130 of the profile itself are expected
    // back.
    EXPECT_EQ(image.metadata.iccProfile, RgbProfile(130));
    EXPECT_EQ(image.metadata.resolution.x, 3780u);
    EXPECT_FALSE(image.alpha.empty());
    // Alpha that is 255 throughout would let a decoder that ignores the stored values pass.
    EXPECT_NE(std::count(image.alpha.begin(), image.alpha.end(), 255), static_cast<ptrdiff_t>(image.alpha.size()));
}

// A large file is read a row at a time, never whole.
TEST(BmpRows, ReadInParts) {
    FileKind kind = kKinds[8];
    // A row is 1536 bytes and the file 786486, so the limit below allows reads of at most 12288
    // bytes, eight rows.
    kind.width = kind.height = 512;
    const std::vector<uint8_t> bytes = MakeBmp(kind);
    Image image;
    bool opened = false;
    std::string error;
    size_t largestRead = 0;
    ASSERT_TRUE(DecodeRows(bytes, &image, &opened, &error, &largestRead)) << error;
    EXPECT_LT(largestRead * 64, bytes.size());
}

// A header that claims 100000 x 100000 pixels.
std::vector<uint8_t> ClaimingHuge(std::vector<uint8_t> bytes) {
    // Offsets 18 and 22 are width and height in a file with a 40-byte header; the bytes are
    // 0x000186A0, low byte first, which is 100000.
    for (int at : {18, 22}) std::copy_n("\xA0\x86\x01\x00", 4, bytes.begin() + at);
    return bytes;
}

// Cut in the header, the palette, the rows or the last row's padding, or
// claiming more than the file holds: both ways fail alike, in the same
// words, or (padding only) read alike.
TEST(BmpRows, RefusedLikeTheWholeImageDecoder) {
    const std::vector<uint8_t> eightBits = MakeBmp(kKinds[3]), bottomUp = MakeBmp(kKinds[8]),
                               topDown = MakeBmp(kKinds[9]);
    // The 24-bit files are 54 bytes of headers and 7 rows of 40, 334 in all. Byte 30 is inside the
    // header, 200 inside the 8-bit palette, which runs from 54 to 854, and half the size inside
    // the rows. Dropping 4 bytes loses the last pixel with its padding, dropping 1 just the
    // padding.
    const std::vector<uint8_t> cuts[] = {
        {bottomUp.begin(), bottomUp.begin() + 30},
        {eightBits.begin(), eightBits.begin() + 200},
        {bottomUp.begin(), bottomUp.begin() + bottomUp.size() / 2},
        {bottomUp.begin(), bottomUp.end() - 4},
        {topDown.begin(), topDown.end() - 4},
        {topDown.begin(), topDown.end() - 1},  // the last row's padding
        ClaimingHuge(bottomUp),
    };
    for (const std::vector<uint8_t> &part : cuts) {
        Image whole, streamed;
        std::string wholeError, rowError;
        bool opened = false;
        const bool wholeOk = DecodeBmp(part, &whole, &wholeError);
        EXPECT_EQ(DecodeRows(part, &streamed, &opened, &rowError), wholeOk) << part.size();
        // Where both succeed, both errors are empty, so this holds for the padding cut as well.
        EXPECT_EQ(rowError, wholeError) << part.size();
        if (wholeOk) ExpectSameImage(whole, streamed, "padding cut");
        else EXPECT_FALSE(opened) << part.size() << ": fails before the first row";
    }
}

std::vector<uint8_t> EncodeRows(const Image &image, const EncodeSettings &settings) {
    MemorySink sink;
    RowLayout layout;
    layout.width = image.width;
    layout.height = image.height;
    layout.alpha = !image.alpha.empty();
    std::string error;
    std::unique_ptr<RowEncoder> encoder = OpenBmpRowEncoder(layout, image.metadata, settings, sink, &error);
    EXPECT_NE(encoder, nullptr) << error;
    // An empty result cannot equal a real file, so the caller's comparison fails too, and the null
    // encoder is not used.
    if (encoder == nullptr) return {};
    const size_t width = static_cast<size_t>(image.width);
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y)
        EXPECT_TRUE(encoder->PutRow(image.bgr.data() + y * width * 3,
                                    layout.alpha ? image.alpha.data() + y * width : nullptr, &error));
    // The sink's bytes are complete only after Finish, since a profile may still have to follow
    // the rows.
    EXPECT_TRUE(encoder->Finish(&error)) << error;
    return sink.bytes;
}

Image MakeImage(int width, int height, bool alpha) {
    Image image;
    image.width = width;
    image.height = height;
    image.bgr.assign(size_t{static_cast<size_t>(width)} * height * 3, 0);
    // The pattern repeats its columns after 91 bytes, which is no multiple of the row lengths used
    // here, so neighbouring rows differ.
    for (size_t i = 0; i < image.bgr.size(); ++i) image.bgr[i] = Sample(i % 91, i / 91);
    if (alpha) image.alpha.assign(size_t{static_cast<size_t>(width)} * height, 0x80);
    // Every third alpha value varies and the rest stay 0x80. An image without alpha has an empty
    // vector, and the loop does nothing.
    for (size_t i = 0; i < image.alpha.size(); i += 3) image.alpha[i] = Sample(i, 1);
    return image;
}

TEST(BmpRowEncoder, SameBytesAsTheWholeImageEncoder) {
    struct Case {
        const char *name;
        Image image;
        bool strip;
    };
    Image perInch = MakeImage(13, 5, false), profiled = MakeImage(13, 5, false), both = MakeImage(6, 4, true);
    // BMP stores dots a metre, so this case makes both encoders convert, and they must round
    // alike; 300 an inch is about 11811 a metre.
    perInch.metadata.resolution = {ResolutionUnit::PerInch, 300, 150};
    profiled.metadata.iccProfile = RgbProfile(200);
    profiled.metadata.resolution = {ResolutionUnit::PerMetre, 11811, 11811};
    both.metadata = profiled.metadata;
    Image greyProfile = MakeImage(5, 3, false);
    greyProfile.metadata.iccProfile = RgbProfile(200);
    // A grey profile does not fit RGB pixels. Both encoders get it, and the bytes must still
    // match.
    std::copy_n("GRAY", 4, greyProfile.metadata.iccProfile.begin() + 16);
    const Case cases[] = {
        {"RGB, every row padded", MakeImage(13, 5, false), false},
        {"RGB, no padding", MakeImage(4, 3, false), false},
        {"RGBA", MakeImage(13, 5, true), false},
        {"RGB at 300 x 150 dots an inch", perInch, false},
        {"RGB with a profile", profiled, false},
        {"RGBA with a profile", both, false},
        {"RGBA with a profile, stripped", both, true},
        {"RGB with a grey profile, left out", greyProfile, false},
    };
    for (const Case &c : cases) {
        EncodeSettings settings = EncodeSettingsFor(kBmpFormat);
        // The same settings go to both encoders; with strip set, the profiled image is chosen to
        // lose its metadata blocks.
        settings.metadata = ChooseMetadata(kBmpFormat, c.strip ? StripBlocks() : KeptBlocks());
        std::vector<uint8_t> whole;
        std::string error;
        ASSERT_TRUE(EncodeBmp(c.image, settings, &whole, &error)) << c.name << ": " << error;
        EXPECT_TRUE(EncodeRows(c.image, settings) == whole) << c.name;
    }
}

// Past 4 GB both refuse, before a byte is written.
TEST(BmpRowEncoder, TooLargeRefusedAsTheWholeImageEncoderRefuses) {
    RowLayout layout;
    // 40000 x 30000 pixels of 4 bytes are 4,800,000,000 bytes, more than 32 bits can count. The
    // layout alone is enough to ask, so no such image is allocated.
    layout.width = 40000;
    layout.height = 30000;
    layout.alpha = true;
    MemorySink sink;
    std::string error;
    EXPECT_EQ(OpenBmpRowEncoder(layout, ImageMetadata(), EncodeSettingsFor(kBmpFormat), sink, &error), nullptr);
    EXPECT_EQ(error, "image too large for a BMP file");
    EXPECT_TRUE(sink.bytes.empty());
}

// An output that stops taking bytes fails the headers, a row or the
// profile with a reason.
TEST(BmpRowEncoder, SinkFailureReported) {
    Image image = MakeImage(64, 64, false);
    image.metadata.iccProfile = RgbProfile(200);
    std::vector<uint8_t> whole;
    std::string error;
    ASSERT_TRUE(EncodeBmp(image, EncodeSettingsFor(kBmpFormat), &whole, &error));
    // No room fails the headers; 5000 bytes run out among the 12288 of pixels; one byte short of
    // the whole fails at the very end, in the profile.
    for (size_t room : {size_t{0}, size_t{5000}, whole.size() - 1}) {
        MemorySink sink(room);
        RowLayout layout;
        layout.width = image.width;
        layout.height = image.height;
        std::unique_ptr<RowEncoder> encoder = OpenBmpRowEncoder(layout, image.metadata, EncodeSettingsFor(kBmpFormat), sink, &error);
        bool ok = encoder != nullptr;
        // Stops at the first failure, so no encoder is used after it failed and the error checked
        // is the first one given.
        for (size_t y = 0; ok && y < 64; ++y) ok = encoder->PutRow(image.bgr.data() + y * 64 * 3, nullptr, &error);
        if (ok) ok = encoder->Finish(&error);
        EXPECT_FALSE(ok) << room;
        EXPECT_EQ(error, "write failed") << room;
    }
}

}  // namespace
