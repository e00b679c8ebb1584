// The PNG row encoder against EncodePng: the same bytes for every image and
// setting, whichever row settles the layout; and rows put aside only while
// the layout is open, as narrow as they are known to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "host/codecs/image_formats.h"
#include "host/codecs/png/png_format.h"
#include "tests/support/encode_settings.h"

namespace {

// Counts what the encoder puts aside.
class CountingScratch : public ScratchInMemory {
public:
    explicit CountingScratch(uint64_t *count) : count_(count) {}
    bool Append(const uint8_t *bytes, size_t n) override {
        *count_ += n;
        return ScratchInMemory::Append(bytes, n);
    }

private:
    uint64_t *count_;
};

class MemorySink : public ByteSink {
public:
    bool Write(const uint8_t *data, size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    bool WriteAt(uint64_t, const uint8_t *, size_t) override { return false; }
    std::unique_ptr<ScratchBytes> NewScratch(std::string *) override {
        return std::unique_ptr<ScratchBytes>(new CountingScratch(&putAside));
    }
    std::vector<uint8_t> bytes;
    uint64_t putAside = 0;
};

struct ImageKind {
    const char *name;
    int width, height;
    int colourFrom = 0;  // the first row with a pixel of colour; INT_MAX: all grey
    bool alpha = false;
    int transparentAt = INT_MAX;  // the row of the one pixel that is not opaque
    bool greyProfile = false;     // fits a grey output only
    bool strip = false;
    uint64_t putAside = 0;  // bytes, in the width's units: pixels a row
    bool rgbProfile = false;  // keeps grey pixels RGB
};

// Smooth enough for deflate to find matches, varied enough for every
// filter, with noise enough for the stream to fill several IDAT chunks.
uint8_t Level(int x, int y, int c) {
    const uint32_t noise = (static_cast<uint32_t>(x * 7919 + y * 104729 + c) * 2654435761u) >> 29;
    return static_cast<uint8_t>((x * (c + 1) + y * 3 + ((x ^ y) & 15) * 5 + noise) & 0xFF);
}

Image MakeImage(const ImageKind &kind) {
    Image image;
    image.width = kind.width;
    image.height = kind.height;
    for (int y = 0; y < kind.height; ++y)
        for (int x = 0; x < kind.width; ++x)
            for (int c = 0; c < 3; ++c) image.bgr.push_back(Level(x, y, y >= kind.colourFrom ? c : 0));
    if (kind.alpha) {
        image.alpha.assign(static_cast<size_t>(kind.width) * kind.height, 255);
        if (kind.transparentAt < kind.height) image.alpha[static_cast<size_t>(kind.transparentAt) * kind.width + 5] = 7;
    }
    ImageMetadata &m = image.metadata;
    m.text.push_back({"Comment", "streamed"});
    m.resolution.unit = ResolutionUnit::PerMetre;
    m.resolution.x = m.resolution.y = 11811;
    if (kind.greyProfile || kind.rgbProfile) {
        m.iccProfile.assign(200, 0);
        m.iccProfile[3] = 200;  // its size
        std::copy_n(kind.greyProfile ? "GRAY" : "RGB ", 4, m.iccProfile.begin() + 16);
        std::copy_n("acsp", 4, m.iccProfile.begin() + 36);
    }
    return image;
}

std::vector<uint8_t> EncodeRows(const Image &image, const EncodeSettings &settings, uint64_t *putAside,
                                std::string *error) {
    MemorySink sink;
    RowLayout layout;
    layout.width = image.width;
    layout.height = image.height;
    layout.alpha = !image.alpha.empty();
    std::unique_ptr<RowEncoder> encoder = OpenPngRowEncoder(layout, image.metadata, settings, sink, error);
    if (encoder == nullptr) return {};
    const size_t width = static_cast<size_t>(image.width);
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y)
        if (!encoder->PutRow(image.bgr.data() + y * width * 3, layout.alpha ? image.alpha.data() + y * width : nullptr,
                             error))
            return {};
    if (!encoder->Finish(error)) return {};
    *putAside = sink.putAside;
    return sink.bytes;
}

// Several parts a layout: about 4 MB of filtered rows each, so 1364 rows of
// 1024 colour pixels, 4092 of grey ones.
const ImageKind kKinds[] = {
    {"colour, in several parts", 1024, 3000, 0},
    {"grey, in several parts", 1024, 9000, INT_MAX, false, INT_MAX, false, false, 1024 * 9000},
    {"grey until a late row, parts cut as colour", 1024, 5000, 4500, false, INT_MAX, false, false, 1024 * 4500},
    {"grey with a grey profile", 64, 40, INT_MAX, false, INT_MAX, true, false, 64 * 40},
    {"colour with a grey profile, left out", 64, 40, 0, false, INT_MAX, true},
    {"grey with an RGB profile, written RGB", 64, 40, INT_MAX, false, INT_MAX, false, false, 0, true},
    {"grey, opaque alpha, an RGB profile", 64, 40, INT_MAX, true, INT_MAX, false, false, 64 * 3 * 40, true},
    {"colour, alpha all opaque", 300, 200, 0, true, INT_MAX, false, false, 300 * 3 * 200},
    {"colour, alpha with a late transparent pixel", 300, 200, 0, true, 150, false, false, 300 * 3 * 150},
    {"grey, colour at row 20, transparent at 30", 300, 200, 20, true, 30, false, false, 300 * 20 + 300 * 3 * 10},
    {"grey, transparent at row 20, colour at 30", 300, 200, 30, true, 20, false, false,
     300 * 20 + 300 * 2 * 10},
    {"colour, stripped", 64, 40, 0, false, INT_MAX, false, true},
    {"one row", 7, 1, 0},
};

TEST(PngRowEncoder, SameBytesAsEncodePng) {
    for (const ImageKind &kind : kKinds) {
        const Image image = MakeImage(kind);
        EncodeSettings settings = EncodeSettingsFor(kPngFormat);
        settings.metadata = ChooseMetadata(kPngFormat, kind.strip ? StripBlocks() : KeptBlocks());
        std::vector<uint8_t> whole;
        std::string wholeError, rowError;
        ASSERT_TRUE(EncodePng(image, settings, &whole, &wholeError)) << kind.name << ": " << wholeError;
        uint64_t putAside = 0;
        const std::vector<uint8_t> rows = EncodeRows(image, settings, &putAside, &rowError);
        ASSERT_EQ(rowError, "") << kind.name;
        EXPECT_TRUE(rows == whole) << kind.name << ": " << rows.size() << " bytes streamed, " << whole.size()
                                   << " whole";
        EXPECT_EQ(putAside, kind.putAside) << kind.name;
        const char *iccp = "iCCP";
        const bool written = std::search(whole.begin(), whole.end(), iccp, iccp + 4) != whole.end();
        if (kind.greyProfile) {
            EXPECT_EQ(written, kind.colourFrom == INT_MAX) << kind.name << ": the profile where it fits";
        }
        const uint8_t colourType = whole[25];  // IHDR's
        const bool grey = kind.colourFrom == INT_MAX && !kind.rgbProfile;
        EXPECT_EQ(colourType & 2, grey ? 0 : 2) << kind.name << ": grey or RGB as the profile says";
        if (kind.rgbProfile) {
            EXPECT_TRUE(written) << kind.name << ": the RGB profile kept";
        }
    }
}

}  // namespace
