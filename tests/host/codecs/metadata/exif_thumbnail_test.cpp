// The EXIF thumbnail filtered or removed, on blocks built here field by
// field in both byte orders, with a real JPEG thumbnail from EncodeJpeg.
#include "host/codecs/metadata/exif_thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "tests/support/encode_settings.h"

namespace {

constexpr uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5;

// Bytes in one byte order.
class Writer {
public:
    explicit Writer(bool big) : big_(big) {}
    std::vector<uint8_t> bytes;

    void U16(uint16_t v) { Put(bytes.size(), v, 2); }
    void U32(uint32_t v) { Put(bytes.size(), v, 4); }
    void Append(const std::vector<uint8_t> &b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void Put(size_t at, uint32_t v, int width) {
        if (bytes.size() < at + width) bytes.resize(at + width);
        for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (big_ ? 8 * (width - 1 - i) : 8 * i));
    }
    uint32_t Get32(const std::vector<uint8_t> &b, size_t at) const {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{b[at + i]} << (big_ ? 8 * (3 - i) : 8 * i);
        return v;
    }

private:
    bool big_;
};

// An IFD entry; `data` (in the block's byte order) goes after the table and
// `value` is then its offset.
struct Field {
    uint16_t tag, type;
    uint32_t count, value;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> Longs(bool big, std::vector<uint32_t> values) {
    Writer w(big);
    for (uint32_t v : values) w.U32(v);
    return w.bytes;
}

std::vector<uint8_t> Text(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Writes an IFD at the end with its data after it; returns where each
// entry's value field is, and where the link to the next IFD is.
std::vector<size_t> WriteIfd(Writer *w, const std::vector<Field> &fields, size_t *linkAt) {
    std::vector<size_t> valueAt;
    const size_t start = w->bytes.size();
    size_t data = start + 2 + 12 * fields.size() + 4;
    w->U16(static_cast<uint16_t>(fields.size()));
    for (const Field &f : fields) {
        w->U16(f.tag);
        w->U16(f.type);
        w->U32(f.count);
        valueAt.push_back(w->bytes.size());
        if (!f.data.empty()) {
            w->U32(static_cast<uint32_t>(data));
            data += (f.data.size() + 1) & ~size_t{1};
        } else if (f.type == kShort) {
            w->U16(static_cast<uint16_t>(f.value));  // left-justified in the field
            w->U16(0);
        } else {
            w->U32(f.value);
        }
    }
    *linkAt = w->bytes.size();
    w->U32(0);
    for (const Field &f : fields) {
        w->Append(f.data);
        if (f.data.size() % 2 != 0) w->bytes.push_back(0);
    }
    return valueAt;
}

enum class Thumb { Jpeg, Strips, NoImage };

// A camera's block: header, IFD0 (make, orientation, resolution, Exif IFD),
// the Exif IFD, IFD1 and the thumbnail, in that order (or the Exif IFD
// after the thumbnail).
struct Fixture {
    explicit Fixture(bool big) : w(big) {}
    Writer w;
    size_t linkAt = 0, exifIfdAt = 0, ifd1At = 0, compressionAt = 0;
    size_t offsetAt = 0, lengthAt = 0, thumbAt = 0, thumbSize = 0;
};

void WriteExifIfd(Fixture *f, size_t pointerAt, bool big) {
    size_t link = 0;
    f->exifIfdAt = f->w.bytes.size();
    f->w.Put(pointerAt, static_cast<uint32_t>(f->exifIfdAt), 4);
    WriteIfd(&f->w, {{0x9003, kAscii, 20, 0, Text(std::string("2026:12:30 10:00:00", 20))},
                     {0x9286, 7, 8, 0, Text(big ? "MM note!" : "II note!")}},
             &link);
}

Fixture Build(bool big, const std::vector<uint8_t> &thumbnail, Thumb kind = Thumb::Jpeg, bool exifIfdLast = false) {
    Fixture f(big);
    f.w.Append(Text(big ? std::string("MM\0*", 4) : std::string("II*\0", 4)));
    f.w.U32(8);
    const std::vector<size_t> ifd0 = WriteIfd(&f.w,
        {{0x010F, kAscii, 8, 0, Text(std::string("ZK test", 8))},
         {0x0112, kShort, 1, 6, {}},
         {0x011A, kRational, 1, 0, Longs(big, {72, 1})},
         {0x8769, kLong, 1, 0, {}}},
        &f.linkAt);
    if (!exifIfdLast) WriteExifIfd(&f, ifd0[3], big);
    f.ifd1At = f.w.bytes.size();
    f.w.Put(f.linkAt, static_cast<uint32_t>(f.ifd1At), 4);
    std::vector<Field> ifd1 = {{0x0103, kShort, 1, kind == Thumb::Strips ? 1u : 6u, {}},
                               {0x011B, kRational, 1, 0, Longs(big, {72, 1})}};
    if (kind == Thumb::Jpeg) ifd1.insert(ifd1.end(), {{0x0201, kLong, 1, 0, {}}, {0x0202, kLong, 1, 0, {}}});
    if (kind == Thumb::Strips) ifd1.insert(ifd1.end(), {{0x0111, kLong, 1, 0, {}}, {0x0117, kLong, 1, 0, {}}});
    size_t link = 0;
    const std::vector<size_t> values = WriteIfd(&f.w, ifd1, &link);
    f.compressionAt = values[0];
    if (kind != Thumb::NoImage) {
        f.offsetAt = values[2];
        f.lengthAt = values[3];
        f.thumbAt = f.w.bytes.size();
        f.thumbSize = thumbnail.size();
        f.w.Put(f.offsetAt, static_cast<uint32_t>(f.thumbAt), 4);
        f.w.Put(f.lengthAt, static_cast<uint32_t>(f.thumbSize), 4);
        f.w.Append(thumbnail);
    }
    if (exifIfdLast) WriteExifIfd(&f, ifd0[3], big);
    return f;
}

Image Flat(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.bgr.insert(image.bgr.end(), {b, g, r});
    return image;
}

std::vector<uint8_t> Jpeg(const Image &image, int quality = 95) {
    EncodeSettings settings = EncodeSettingsFor(kJpegFormat);
    settings.quality = quality;
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(EncodeJpeg(image, settings, &out, &error)) << error;
    return out;
}

// The plug-in's default: every channel inverted. Counts its calls.
struct Inverter {
    int calls = 0;
    int width = 0, height = 0;
    bool succeed = true;
    std::function<bool(Image &)> Filter() {
        return [this](Image &image) {
            ++calls;
            width = image.width;
            height = image.height;
            for (uint8_t &v : image.bgr) v = static_cast<uint8_t>(255 - v);
            return succeed;
        };
    }
};

// The block with the given 4-byte fields left out, to compare the rest.
std::vector<uint8_t> Without(std::vector<uint8_t> bytes, std::vector<size_t> fields, size_t end) {
    bytes.resize(std::min(end, bytes.size()));
    for (size_t at : fields)
        if (at + 4 <= bytes.size()) std::fill(bytes.begin() + at, bytes.begin() + at + 4, 0xEE);
    return bytes;
}

// The thumbnail that the block's 0x0201 and 0x0202 now point at, decoded.
Image NewThumbnail(const Fixture &f, const std::vector<uint8_t> &out, size_t *offset, size_t *length) {
    *offset = f.w.Get32(out, f.offsetAt);
    *length = f.w.Get32(out, f.lengthAt);
    Image image;
    std::string error;
    EXPECT_LE(*offset + *length, out.size());
    if (*offset + *length > out.size()) return image;
    const std::vector<uint8_t> jpeg(out.begin() + *offset, out.begin() + *offset + *length);
    EXPECT_TRUE(DecodeJpeg(jpeg, &image, &error)) << error;
    return image;
}

void ExpectPixelsNear(const Image &image, int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    const uint8_t want[3] = {b, g, r};
    for (size_t i = 0; i < image.bgr.size(); ++i)
        ASSERT_LE(std::abs(image.bgr[i] - want[i % 3]), 2) << "byte " << i;
}

class ExifThumbnail : public testing::TestWithParam<bool> {};

TEST_P(ExifThumbnail, LastThumbnailIsReplacedByTheFilteredOne) {
    const bool big = GetParam();
    const Fixture f = Build(big, Jpeg(Flat(16, 8, 30, 120, 200)));
    Inverter inverter;
    std::vector<uint8_t> out;
    const ThumbnailResult result = FilterExifThumbnail(f.w.bytes, kJpegFormat, inverter.Filter(), &out);
    ASSERT_EQ(result.outcome, ThumbnailOutcome::Filtered) << result.warning;
    EXPECT_EQ(result.warning, "");
    EXPECT_EQ(inverter.calls, 1);
    EXPECT_EQ(inverter.width, 16);
    EXPECT_EQ(inverter.height, 8);
    // Everything before the thumbnail but its two values is as it was.
    EXPECT_EQ(Without(out, {f.offsetAt, f.lengthAt}, f.thumbAt),
              Without(f.w.bytes, {f.offsetAt, f.lengthAt}, f.thumbAt));
    size_t offset = 0, length = 0;
    ExpectPixelsNear(NewThumbnail(f, out, &offset, &length), 16, 8, 225, 135, 55);
    EXPECT_EQ(offset, f.thumbAt);  // truncated and appended: the old place
    EXPECT_EQ(offset + length, out.size());
}

// A thumbnail with other data after it (here the Exif IFD; a maker note
// with offsets of its own in a camera's block) takes the old one's place
// when it fits there, so that nothing moves and the block does not grow;
// only one larger than that room goes after the end, the old bytes zeroed.
TEST_P(ExifThumbnail, ThumbnailBeforeOtherDataTakesItsPlaceWhenItFits) {
    const bool big = GetParam();
    Image noise = Flat(48, 32, 0, 0, 0);
    uint32_t state = 777;
    for (uint8_t &v : noise.bgr) v = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
    struct Case {
        const char *name;
        std::vector<uint8_t> thumbnail;
        bool inPlace;
    } cases[] = {
        {"flat, fits", Jpeg(Flat(8, 8, 0, 255, 10)), true},
        // Coded at a quality far below the lowest tried again: the new one
        // cannot fit the old room.
        {"noise at quality 10, larger", Jpeg(noise, 10), false},
    };
    for (const Case &c : cases) {
        const Fixture f = Build(big, c.thumbnail, Thumb::Jpeg, /*exifIfdLast=*/true);
        Inverter inverter;
        std::vector<uint8_t> out;
        ASSERT_EQ(FilterExifThumbnail(f.w.bytes, kJpegFormat, inverter.Filter(), &out).outcome,
                  ThumbnailOutcome::Filtered) << c.name;
        size_t offset = 0, length = 0;
        EXPECT_GT(NewThumbnail(f, out, &offset, &length).width, 0) << c.name;
        std::vector<uint8_t> expected = f.w.bytes;
        std::fill(expected.begin() + f.thumbAt, expected.begin() + f.thumbAt + f.thumbSize, 0);
        if (c.inPlace) {
            EXPECT_EQ(offset, f.thumbAt) << c.name;
            EXPECT_LE(length, f.thumbSize) << c.name;
            ASSERT_EQ(out.size(), f.w.bytes.size()) << c.name;
            std::copy(out.begin() + offset, out.begin() + offset + length, expected.begin() + offset);
        } else {
            EXPECT_GT(length, f.thumbSize) << c.name;
            EXPECT_GE(offset, f.w.bytes.size()) << c.name;
            EXPECT_EQ(offset % 2, 0u) << c.name;
            EXPECT_EQ(offset + length, out.size()) << c.name;
        }
        EXPECT_EQ(Without(out, {f.offsetAt, f.lengthAt}, f.w.bytes.size()),
                  Without(expected, {f.offsetAt, f.lengthAt}, f.w.bytes.size())) << c.name;
    }
}

// Cutting the thumbnail for an output with too little room: IFD0's link
// goes, IFD1 and the thumbnail are zeroed, and what is zero at the end
// after the other data (with a camera's padding) is cut; data after the
// thumbnail keeps its place, and a block without IFD1 is left alone.
TEST_P(ExifThumbnail, CutThumbnailShortensTheBlockOnlyAtItsEnd) {
    const bool big = GetParam();
    const std::vector<uint8_t> jpeg = Jpeg(Flat(16, 8, 30, 120, 200));
    Fixture last = Build(big, jpeg);
    Fixture padded = Build(big, jpeg);
    padded.w.bytes.resize(padded.w.bytes.size() + 1501, 0);
    const Fixture before = Build(big, jpeg, Thumb::Jpeg, /*exifIfdLast=*/true);
    Fixture noLink = Build(big, jpeg);
    noLink.w.Put(noLink.linkAt, 0, 4);
    // The Exif IFD's last value, just before IFD1, ends in zeros: they are
    // its own and stay.
    Fixture zeroTail = Build(big, jpeg);
    zeroTail.w.bytes[zeroTail.ifd1At - 1] = zeroTail.w.bytes[zeroTail.ifd1At - 2] = 0;
    struct Case {
        const char *name;
        const Fixture &f;
        bool cut;
        size_t size;  // of the block after
    } cases[] = {
        {"thumbnail last", last, true, last.ifd1At},
        {"thumbnail and padding last", padded, true, padded.ifd1At},
        {"other data ending in zeros", zeroTail, true, zeroTail.ifd1At},
        {"thumbnail before the Exif IFD", before, true, before.w.bytes.size()},
        {"no IFD1", noLink, false, noLink.w.bytes.size()},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(CutExifThumbnail(c.f.w.bytes, &out), c.cut) << c.name;
        ASSERT_EQ(out.size(), c.size) << c.name;
        if (!c.cut) {
            EXPECT_EQ(out, c.f.w.bytes) << c.name;
            continue;
        }
        EXPECT_EQ(c.f.w.Get32(out, c.f.linkAt), 0u) << c.name;
        std::vector<uint8_t> expected = c.f.w.bytes;
        expected.resize(out.size());
        std::fill(expected.begin() + c.f.linkAt, expected.begin() + c.f.linkAt + 4, 0);
        // IFD1's table, its values and the thumbnail, where still in the block.
        const size_t ifd1End = c.f.thumbAt + c.f.thumbSize;
        for (size_t i = c.f.ifd1At; i < std::min(ifd1End, expected.size()); ++i) expected[i] = 0;
        EXPECT_EQ(out, expected) << c.name;
    }
}

// A thumbnail of noise made at a low quality is not made much larger; its
// new size differs from the old, so 0x0202 must say the new one.
TEST_P(ExifThumbnail, NewThumbnailOfAnotherSizeStaysCloseToTheOldSize) {
    Image noise = Flat(48, 32, 0, 0, 0);
    uint32_t state = 12345;
    for (uint8_t &v : noise.bgr) v = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
    const Fixture f = Build(GetParam(), Jpeg(noise, 75));
    Inverter inverter;
    std::vector<uint8_t> out;
    ASSERT_EQ(FilterExifThumbnail(f.w.bytes, kJpegFormat, inverter.Filter(), &out).outcome, ThumbnailOutcome::Filtered);
    size_t offset = 0, length = 0;
    EXPECT_EQ(NewThumbnail(f, out, &offset, &length).width, 48);
    EXPECT_LE(length, f.thumbSize * 11 / 10);
    ASSERT_EQ(offset + length, out.size());
    EXPECT_EQ(out[out.size() - 2], 0xFF);  // the new JPEG's EOI, last in the block
    EXPECT_EQ(out[out.size() - 1], 0xD9);
}

TEST_P(ExifThumbnail, BlocksWithoutAThumbnailAreLeftAlone) {
    const bool big = GetParam();
    const std::vector<uint8_t> jpeg = Jpeg(Flat(8, 8, 1, 2, 3));
    Fixture noLink = Build(big, jpeg);
    noLink.w.Put(noLink.linkAt, 0, 4);
    Fixture ifd0PastEnd = Build(big, jpeg);
    ifd0PastEnd.w.Put(4, static_cast<uint32_t>(ifd0PastEnd.w.bytes.size() - 10), 4);
    Fixture notTiff = Build(big, jpeg);
    notTiff.w.bytes[2] = 43;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"no IFD1", noLink.w.bytes},
        {"IFD1 without an image", Build(big, {}, Thumb::NoImage).w.bytes},
        {"IFD0 past the end", ifd0PastEnd.w.bytes},
        {"not a TIFF header", notTiff.w.bytes},
        {"empty", {}},
        {"header alone", std::vector<uint8_t>(noLink.w.bytes.begin(), noLink.w.bytes.begin() + 8)},
    };
    for (const Case &c : cases) {
        Inverter inverter;
        std::vector<uint8_t> out = {9};
        const ThumbnailResult result = FilterExifThumbnail(c.bytes, kJpegFormat, inverter.Filter(), &out);
        EXPECT_EQ(result.outcome, ThumbnailOutcome::None) << c.name << ": " << result.warning;
        EXPECT_EQ(out, c.bytes) << c.name;
        EXPECT_EQ(inverter.calls, 0) << c.name;
    }
}

// Each case spoils a good block one way; the thumbnail must go, IFD0 and
// everything before the thumbnail stay, and the filter runs only on a
// thumbnail that decodes.
TEST_P(ExifThumbnail, OddThumbnailsAreRemoved) {
    const bool big = GetParam();
    const std::vector<uint8_t> jpeg = Jpeg(Flat(16, 8, 30, 120, 200));
    const Fixture good = Build(big, jpeg);
    const size_t end = good.w.bytes.size();
    // The JPEG's frame header, to claim a vast image.
    const uint8_t frameMarker[] = {0xFF, 0xC0};
    const size_t sof = std::search(good.w.bytes.begin() + good.thumbAt, good.w.bytes.end(), std::begin(frameMarker),
                                   std::end(frameMarker)) - good.w.bytes.begin();
    ASSERT_LT(sof, end);
    struct Case {
        const char *name;
        const char *reason;  // in the warning
        std::function<void(Fixture *)> spoil;
        bool filterFails = false;
        int filterCalls = 0;
        bool zeroed = false;  // the old thumbnail's bytes (as far as its length says), known to be its own
        bool exifIfdLast = false;
    } cases[] = {
        {"offset past the end", "outside", [&](Fixture *f) { f->w.Put(f->offsetAt, end + 100, 4); }},
        {"length past the end", "outside", [&](Fixture *f) { f->w.Put(f->lengthAt, f->thumbSize + 1, 4); }},
        {"offset plus length wraps", "outside", [&](Fixture *f) { f->w.Put(f->lengthAt, 0 - f->thumbAt + 4, 4); }},
        {"zero length", "zero", [&](Fixture *f) { f->w.Put(f->lengthAt, 0, 4); }},
        {"thumbnail on IFD1", "overlaps", [&](Fixture *f) { f->w.Put(f->offsetAt, f->ifd1At, 4); }},
        {"thumbnail on the header", "overlaps", [&](Fixture *f) { f->w.Put(f->offsetAt, 0, 4); }},
        // The JPEG decodes with bytes after its end, but those are the Exif IFD's.
        {"thumbnail into the Exif IFD", "overlaps",
         [&](Fixture *f) { f->w.Put(f->lengthAt, f->thumbSize + 4, 4); }, false, 0, false, true},
        {"IFD1 is IFD0", "back to IFD0", [&](Fixture *f) { f->w.Put(f->linkAt, 8, 4); }},
        {"IFD1 inside IFD0", "IFD1", [&](Fixture *f) { f->w.Put(f->linkAt, 20, 4); }},
        {"IFD1 past the end", "IFD1 lies outside", [&](Fixture *f) { f->w.Put(f->linkAt, end - 4, 4); }},
        {"IFD1 near 4 GiB", "IFD1 lies outside", [&](Fixture *f) { f->w.Put(f->linkAt, 0xFFFFFFF0u, 4); }},
        {"Compression 1 beside the JPEG tags", "uncompressed", [&](Fixture *f) { f->w.Put(f->compressionAt, 1, 2); }},
        {"offset given twice", "once each", [&](Fixture *f) { f->w.Put(f->compressionAt - 8, 0x0201, 2); }},
        {"length as a short", "once each", [&](Fixture *f) { f->w.Put(f->lengthAt - 6, kShort, 2); }},
        {"not a JPEG", "not a JPEG",
         [&](Fixture *f) { std::fill(f->w.bytes.begin() + f->thumbAt, f->w.bytes.end(), 'x'); },
         false, 0, true},
        {"truncated JPEG", "does not decode", [&](Fixture *f) { f->w.Put(f->lengthAt, f->thumbSize - 8, 4); },
         false, 0, true},
        {"vast frame", "pixels, more than a thumbnail", [&](Fixture *f) { f->w.Put(sof + 5, 0xEA60EA60, 4); },
         false, 0, true},
        {"filter fails", "filter failed", [](Fixture *) {}, true, 1, true},
    };
    for (const Case &c : cases) {
        Fixture f = Build(big, jpeg, Thumb::Jpeg, c.exifIfdLast);
        c.spoil(&f);
        Inverter inverter;
        inverter.succeed = !c.filterFails;
        std::vector<uint8_t> out;
        const ThumbnailResult result = FilterExifThumbnail(f.w.bytes, kJpegFormat, inverter.Filter(), &out);
        EXPECT_EQ(result.outcome, ThumbnailOutcome::Removed) << c.name;
        EXPECT_EQ(result.warning.rfind("EXIF thumbnail removed: ", 0), 0u) << c.name << ": " << result.warning;
        EXPECT_NE(result.warning.find(c.reason), std::string::npos) << c.name << ": " << result.warning;
        EXPECT_EQ(result.warning, "EXIF thumbnail removed: " + result.why) << c.name;
        EXPECT_EQ(result.warning.find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(inverter.calls, c.filterCalls) << c.name;
        ASSERT_EQ(out.size(), f.w.bytes.size()) << c.name;
        EXPECT_EQ(f.w.Get32(out, f.linkAt), 0u) << c.name;
        const size_t zeroed = c.zeroed ? f.w.Get32(f.w.bytes, f.lengthAt) : 0;
        f.w.Put(f.linkAt, 0, 4);
        std::vector<uint8_t> expected = f.w.bytes;
        std::fill(expected.begin() + f.thumbAt, expected.begin() + f.thumbAt + zeroed, 0);
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST_P(ExifThumbnail, UncompressedThumbnailIsRemoved) {
    const Fixture f = Build(GetParam(), std::vector<uint8_t>(8 * 8 * 3, 0x80), Thumb::Strips);
    Inverter inverter;
    std::vector<uint8_t> out;
    const ThumbnailResult result = FilterExifThumbnail(f.w.bytes, kJpegFormat, inverter.Filter(), &out);
    EXPECT_EQ(result.outcome, ThumbnailOutcome::Removed);
    EXPECT_NE(result.warning.find("uncompressed"), std::string::npos) << result.warning;
    EXPECT_EQ(inverter.calls, 0);
    std::vector<uint8_t> expected = f.w.bytes;
    std::fill(expected.begin() + f.linkAt, expected.begin() + f.linkAt + 4, 0);
    EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifThumbnail, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "MM" : "II"; });

}  // namespace
