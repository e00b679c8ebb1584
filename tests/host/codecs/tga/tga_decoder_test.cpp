// The TGA decoder, whole image and row by row, on files made here: every
// kind of pixel it reads, plain and run-length, in each origin the header
// can declare, against the pixels they were made from; the index outside
// the colour map; and crafted or cut headers and data refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codecs/tga/tga_format.h"
#include "tests/support/memory_bytes.h"

namespace {

// A 4 x 3 image of six colours, top row first, with runs that cross rows in
// file order whichever way up it is stored.
constexpr int kWidth = 4, kHeight = 3;
// Each number is an index into kColours. Read top row first and left to right, the pair of 1s and
// the three 3s both continue over a row end, so a repeated packet there spans two rows.
const int kPicture[kHeight][kWidth] = {{0, 0, 0, 1}, {1, 2, 3, 3}, {3, 4, 5, 0}};

// One palette entry with a value for every kind: the colour kinds use blue, green and red, the
// grey kinds use grey, and alpha goes with either. Grey is a value of its own, not computed from
// the other three.
struct Colour {
    uint8_t blue, green, red, alpha, grey;
};
// The position here is the number used in kPicture, and MakeTga writes these entries in this order
// as the colour map. It also writes the count 6 as a literal, so adding an entry means changing
// that too.
const Colour kColours[] = {
    {10, 20, 30, 40, 11}, {200, 100, 50, 255, 0}, {0, 255, 128, 0, 255},
    {1, 2, 3, 128, 77},   {90, 80, 70, 60, 200},  {255, 255, 255, 7, 128},
};

// The first three are base types and kRunLength is a bit added to one of them: run-length true
// colour is 2 | 8 = 10. Masking with ~kRunLength gives the base type back.
enum Type : uint8_t { kMapped = 1, kTrueColour = 2, kGrey = 3, kRunLength = 8 };
// Origin bits of the descriptor byte. Its low four bits hold the number of alpha bits, so kTopDown
// | 8 is a top-down image with 8 bits of alpha.
enum Descriptor : uint8_t { kRightToLeft = 0x10, kTopDown = 0x20 };

// One way to store the picture. mapDepth and mapFirst matter to the mapped type only; for the
// others they stay 0.
struct Kind {
    const char *name;
    uint8_t type;
    uint8_t depth;
    uint8_t descriptor;  // origin bits and alpha bits
    uint8_t mapDepth = 0;
    uint16_t mapFirst = 0;
    // False where OpenTgaRows is expected to give no row decoder and no error, leaving the file to
    // DecodeTga.
    bool streams = true;
};

// Low byte first, as TGA stores its 16-bit fields: 300 (0x012C) becomes 2C 01.
void Put16(std::vector<uint8_t> *out, unsigned v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// Colour `c` in a pixel or map entry of `depth` bits (24 or 32), or as the
// index or grey value the kind stores.
void PutColour(const Colour &c, int depth, std::vector<uint8_t> *out) {
    out->insert(out->end(), {c.blue, c.green, c.red});
    if (depth == 32) out->push_back(c.alpha);
}

// The bytes of a single pixel as the file holds them, before any packing into runs. MakeTga
// compares these byte strings to find equal neighbours.
std::vector<uint8_t> PixelBytes(const Kind &kind, int index) {
    std::vector<uint8_t> out;
    const Colour &c = kColours[index];
    switch (kind.type & ~kRunLength) {
        case kGrey:
            out.push_back(c.grey);
            if (kind.depth == 16) out.push_back(c.alpha);
            break;
        case kMapped:
            // The stored index counts from the map's first entry number, not from 0: colour 2 with
            // mapFirst 300 is stored as 302, bytes 2E 01. With 8-bit indices the sum must stay
            // below 256 or the cast wraps it.
            if (kind.depth == 16)
                Put16(&out, index + kind.mapFirst);
            else
                out.push_back(static_cast<uint8_t>(index + kind.mapFirst));
            break;
        default:
            PutColour(c, kind.depth, &out);
    }
    return out;
}

// Builds the 18 header bytes. The tests below patch them by offset: type at 2, width at 12 and 13,
// height at 14 and 15, depth at 16.
std::vector<uint8_t> Header(uint8_t idLength, uint8_t mapType, uint8_t type, uint16_t mapFirst, uint16_t mapLength,
                            uint8_t mapDepth, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor) {
    std::vector<uint8_t> out = {idLength, mapType, type};
    Put16(&out, mapFirst), Put16(&out, mapLength), out.push_back(mapDepth);
    // The two zeros are the x and y origin fields, which come between the colour map fields and
    // the width.
    Put16(&out, 0), Put16(&out, 0), Put16(&out, width), Put16(&out, height);
    out.push_back(depth), out.push_back(descriptor);
    return out;
}

// The picture as a file of `kind`, with an image id, and a colour map of
// the six colours for a mapped kind.
std::vector<uint8_t> MakeTga(const Kind &kind) {
    const bool mapped = (kind.type & ~kRunLength) == kMapped;
    // The id length 3 must match the three id bytes appended next, since the colour map and the
    // pixels are found by skipping that many.
    std::vector<uint8_t> out = Header(3, mapped, kind.type, kind.mapFirst, mapped ? 6 : 0, kind.mapDepth, kWidth,
                                      kHeight, kind.depth, kind.descriptor);
    out.insert(out.end(), {'i', 'd', '!'});
    if (mapped)
        for (const Colour &c : kColours) PutColour(c, kind.mapDepth, &out);
    // The pixels in file order.
    std::vector<std::vector<uint8_t>> pixels;
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column) {
            // Rows and columns count in file order, and x and y are the place in the picture.
            // Stored bottom-up, file row 0 is y = 2; stored right to left, file column 0 is x = 3.
            const int y = kind.descriptor & kTopDown ? row : kHeight - 1 - row;
            const int x = kind.descriptor & kRightToLeft ? kWidth - 1 - column : column;
            pixels.push_back(PixelBytes(kind, kPicture[y][x]));
        }
    if (!(kind.type & kRunLength)) {
        for (const auto &p : pixels) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // Equal neighbours as one repeated pixel, the rest as literal packets.
    for (size_t i = 0; i < pixels.size();) {
        // The run goes on over row ends. It has no cap at the 128 pixels a packet can hold, which
        // is enough only because the picture has 12 pixels.
        size_t run = 1;
        while (i + run < pixels.size() && pixels[i + run] == pixels[i]) ++run;
        if (run > 1) {
            // The top bit marks a repeated pixel and the low seven bits hold the count less one,
            // so three equal pixels give 0x82 and then the pixel once.
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels[i].begin(), pixels[i].end());
            i += run;
            continue;
        }
        // Pixel i is known to differ from the next, so it is literal. The packet grows until the
        // pixel after it would start a run, or to the end of the data. Top-down and left to right,
        // the picture gives packet bytes 82, 81, 00, 82, 02: three 0s, two 1s, the 2 alone, three
        // 3s, then 4, 5, 0 as literals.
        size_t literal = 1;
        while (i + literal < pixels.size() &&
               (i + literal + 1 == pixels.size() || pixels[i + literal] != pixels[i + literal + 1]))
            ++literal;
        out.push_back(static_cast<uint8_t>(literal - 1));
        for (size_t k = 0; k < literal; ++k) out.insert(out.end(), pixels[i + k].begin(), pixels[i + k].end());
        i += literal;
    }
    return out;
}

// The rows of a file as an image; null rows when it does not stream.
bool DecodeRows(const std::vector<uint8_t> &bytes, Image *image, bool *streamed, std::string *error) {
    MemorySource source(bytes);
    RowLayout layout;
    std::unique_ptr<RowDecoder> rows = OpenTgaRows(source, &layout, &image->metadata, error);
    *streamed = rows != nullptr;
    // A refused file and one that does not stream both end here; the caller tells them apart by
    // whether error was set.
    if (rows == nullptr) return false;
    const size_t width = static_cast<size_t>(layout.width);
    image->width = layout.width;
    image->height = layout.height;
    image->bgr.assign(width * layout.height * 3, 0);
    // Without alpha in the layout the plane stays empty and NextRow gets a null alpha pointer, so
    // the result compares equal to a whole-image decode without alpha.
    image->alpha.assign(layout.alpha ? width * layout.height : 0, 0);
    // Each call fills the next row of the image, from the top down. A failure part way returns
    // false with streamed already true.
    for (size_t y = 0; y < static_cast<size_t>(layout.height); ++y)
        if (!rows->NextRow(image->bgr.data() + y * width * 3, layout.alpha ? image->alpha.data() + y * width : nullptr,
                           error))
            return false;
    return true;
}

// Map first entries of 5, 2 and 300 make a decoder that forgets to subtract them fail, and 300
// also needs both bytes of the index.
const Kind kKinds[] = {
    {"24 bits, bottom-up", kTrueColour, 24, 0},
    {"24 bits, top-down", kTrueColour, 24, kTopDown},
    {"24 bits, bottom-up, right to left", kTrueColour, 24, kRightToLeft},
    {"32 bits with 8 alpha bits, top-down, right to left", kTrueColour, 32, kTopDown | kRightToLeft | 8},
    {"32 bits, no alpha bits: alpha ignored", kTrueColour, 32, 0},
    {"8-bit grey", kGrey, 8, kTopDown},
    {"16-bit grey with alpha", kGrey, 16, 8},
    {"8-bit indices, 24-bit map from entry 5", kMapped, 8, 0, 24, 5},
    {"16-bit indices, 32-bit map with alpha", kMapped, 16, kTopDown | 8, 32, 300},
    {"run-length 24 bits, top-down", kTrueColour | kRunLength, 24, kTopDown},
    {"run-length 32 bits with alpha, top-down, right to left", kTrueColour | kRunLength, 32,
     kTopDown | kRightToLeft | 8},
    {"run-length 8-bit grey, top-down", kGrey | kRunLength, 8, kTopDown},
    {"run-length 8-bit indices, top-down", kMapped | kRunLength, 8, kTopDown, 24, 2},
    // Its top row comes last: read whole.
    {"run-length 24 bits, bottom-up", kTrueColour | kRunLength, 24, 0, 0, 0, false},
};

TEST(TgaDecoder, EveryKindGivesThePictureItWasMadeFromWholeAndByRows) {
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const bool grey = (kind.type & ~kRunLength) == kGrey;
        const int valueDepth = (kind.type & ~kRunLength) == kMapped ? kind.mapDepth : kind.depth;
        // Alpha is expected only when the descriptor declares alpha bits and the value has room
        // for them. For a mapped kind the value is the map entry, so the index depth does not
        // count: 16-bit indices into a 24-bit map would have none.
        const bool alpha = (kind.descriptor & 0x0F) != 0 && (valueDepth == 16 || valueDepth == 32);
        std::vector<uint8_t> bgr, alphas;
        // The expected pixels run top row first and left to right for every kind, since the
        // decoder must undo the origin the file declares.
        for (const auto &row : kPicture)
            for (int index : row) {
                const Colour &c = kColours[index];
                if (grey)
                    bgr.insert(bgr.end(), {c.grey, c.grey, c.grey});
                else
                    bgr.insert(bgr.end(), {c.blue, c.green, c.red});
                if (alpha) alphas.push_back(c.alpha);
            }
        const std::vector<uint8_t> file = MakeTga(kind);

        Image whole;
        std::string error;
        ASSERT_TRUE(DecodeTga(file, &whole, &error)) << error;
        EXPECT_EQ(whole.width, kWidth);
        EXPECT_EQ(whole.height, kHeight);
        EXPECT_TRUE(whole.bgr == bgr);
        EXPECT_EQ(whole.alpha, alphas);

        Image rows;
        bool streamed = false;
        const bool ok = DecodeRows(file, &rows, &streamed, &error);
        EXPECT_EQ(streamed, kind.streams);
        if (!kind.streams) {
            EXPECT_EQ(error, "");  // not a failure: the whole-image way
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_TRUE(rows.bgr == bgr);
        EXPECT_EQ(rows.alpha, alphas);
    }
}

// Five bits a channel widened to eight, rounded; the top bit is alpha.
TEST(TgaDecoder, FifteenAndSixteenBitColoursWidenEachChannelRounded) {
    // Red, green, blue of five bits each, and what eight bits make of them.
    const unsigned fives[] = {0, 1, 8, 16, 30, 31};
    // Each is the five-bit value times 255 / 31, rounded: 8 gives 65.8, so 66, and 30 gives 246.8,
    // so 247.
    const uint8_t eights[] = {0, 8, 66, 132, 247, 255};
    for (uint8_t depth : {15, 16}) {
        SCOPED_TRACE(depth);
        // Six pixels in one row. Only the 16-bit file declares an alpha bit.
        std::vector<uint8_t> file = Header(0, 0, kTrueColour, 0, 0, 0, 6, 1, depth, kTopDown | (depth == 16 ? 1 : 0));
        std::vector<uint8_t> bgr, alpha;
        for (int i = 0; i < 6; ++i) {
            // Each channel goes through all six values in an order of its own, so swapped channels
            // or a wrong shift show up.
            const unsigned r = fives[i], g = fives[5 - i], b = fives[(i + 2) % 6];
            // Odd pixels have the top bit set at both depths; at 15 bits it must be ignored and no
            // alpha come out. Pixel 1 has red 1, green 30 and blue 16, which packs to 0x87D0 and
            // should decode to blue 132, green 247, red 8.
            Put16(&file, (i % 2 ? 0x8000 : 0) | r << 10 | g << 5 | b);
            bgr.insert(bgr.end(), {eights[(i + 2) % 6], eights[5 - i], eights[i]});
            if (depth == 16) alpha.push_back(i % 2 ? 255 : 0);
        }
        for (bool byRows : {false, true}) {
            Image image;
            std::string error;
            bool streamed = true;
            ASSERT_TRUE(byRows ? DecodeRows(file, &image, &streamed, &error) : DecodeTga(file, &image, &error)) << error;
            EXPECT_TRUE(image.bgr == bgr) << (byRows ? "by rows" : "whole");
            EXPECT_EQ(image.alpha, alpha) << (byRows ? "by rows" : "whole");
        }
    }
}

// An index below the map's first entry or past its last takes the first.
TEST(TgaDecoder, AnIndexOutsideTheMapTakesItsFirstEntry) {
    std::vector<uint8_t> file = Header(0, 1, kMapped, 10, 2, 24, 4, 1, 8, kTopDown);
    file.insert(file.end(), {1, 2, 3, 4, 5, 6});  // entries 10 and 11
    // In order: the second entry, one below the map, one past its end, and the first entry. The
    // last three must all give 1, 2, 3.
    file.insert(file.end(), {11, 9, 12, 10});
    Image image;
    std::string error;
    ASSERT_TRUE(DecodeTga(file, &image, &error)) << error;
    EXPECT_TRUE(image.bgr == std::vector<uint8_t>({4, 5, 6, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(TgaDecoder, BadHeadersAndShortDataAreRefusedWithTheReason) {
    const Kind plain = {"", kTrueColour, 24, kTopDown};
    const Kind runs = {"", kTrueColour | kRunLength, 24, kTopDown};
    const std::vector<uint8_t> good = MakeTga(plain), goodRuns = MakeTga(runs);
    auto cut = [](std::vector<uint8_t> bytes, size_t by) {
        bytes.resize(bytes.size() - by);
        return bytes;
    };
    // Takes the bytes by value, so calls can be nested to patch several offsets while good stays
    // as it was.
    auto with = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    // Most cases spoil one thing in a file that otherwise decodes, and the exact message shows
    // that the intended check refused it. Patching keeps the length, so the 65535 x 65535 case can
    // quote good.size().
    const struct {
        const char *name;
        std::vector<uint8_t> file;
        std::string error;
    } cases[] = {
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 17), "truncated TGA data"},
        {"last pixel cut", cut(good, 1), "truncated TGA data"},
        {"last run-length packet cut", cut(goodRuns, 1), "truncated TGA data"},
        {"image id past the end", Header(255, 0, kTrueColour, 0, 0, 0, 1, 1, 24, 0), "truncated TGA data"},
        {"colour map past the end", Header(0, 1, kMapped, 0, 256, 24, 1, 1, 8, 0), "truncated TGA data"},
        {"no image data", with(good, 2, 0), "corrupt TGA header (no image data)"},
        {"Huffman compression", with(good, 2, 32), "TGA with Huffman compression is not read"},
        {"unknown type", with(good, 2, 4), "corrupt TGA header (image type 4)"},
        {"8-bit true colour", with(good, 16, 8), "corrupt TGA header (8-bit colour)"},
        {"24-bit grey", with(with(good, 2, kGrey), 16, 24), "corrupt TGA header (24-bit grey)"},
        {"colour-mapped without a map", with(good, 2, kMapped), "corrupt TGA header (colour-mapped without a colour map)"},
        {"8-bit map entries", Header(0, 1, kMapped, 0, 1, 8, 1, 1, 8, 0), "corrupt TGA header (8-bit colour map)"},
        {"no width", with(with(good, 12, 0), 13, 0), "corrupt TGA header (no pixels)"},
        {"65535 x 65535 in a small file", with(with(with(with(good, 12, 255), 13, 255), 14, 255), 15, 255),
         "header claims 65535 x 65535 pixels, far more than the " + std::to_string(good.size()) +
             " bytes of the file hold (truncated or corrupt TGA)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        std::string error;
        EXPECT_FALSE(DecodeTga(c.file, &image, &error));
        EXPECT_EQ(error, c.error);
        bool streamed = false;
        // Cleared so that the message compared next comes from the row decoder and is not left
        // over from DecodeTga.
        error.clear();
        // False alone would also mean a file that merely does not stream, so the message is what
        // proves the refusal. It may come from opening the rows or from a later NextRow.
        EXPECT_FALSE(DecodeRows(c.file, &image, &streamed, &error));
        EXPECT_EQ(error, c.error) << "by rows";
    }
}

}  // namespace
