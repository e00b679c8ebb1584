// What the whole-image BMP codec (bmp_codec.cpp) and the row codecs
// (bmp_rows.cpp) share: how the headers, bit masks and palette are read
// and checked, how a row of the file becomes a row of the image, and how
// the headers and rows of a written file are laid out, so that both ways
// read the same pixels and write the same bytes.
#ifndef FILTERHOST_BMP_LAYOUT_H
#define FILTERHOST_BMP_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/codecs/bmp/bmp_format.h"

enum BmpCompression : uint32_t {
    kBmpRgb = 0,
    kBmpRle8 = 1,
    kBmpRle4 = 2,
    kBmpBitFields = 3,
    kBmpAlphaBitFields = 6,
};

constexpr size_t kBmpFileHeaderSize = 14;
// A header of kilobytes is no bitmap: the largest of any version is 124
// bytes, and later ones may only grow.
constexpr uint32_t kBmpMaxHeaderSize = 4096;
// The start of a file that holds everything the header readers look at:
// the file header, the largest info header, the masks after a short one
// and a full palette.
constexpr size_t kBmpMostHeadBytes = kBmpFileHeaderSize + kBmpMaxHeaderSize + 16 + 256 * 4;

struct BmpBgr {
    uint8_t blue = 0, green = 0, red = 0;
};

struct BmpHeader {
    int64_t width = 0;
    int64_t height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = kBmpRgb;
    uint32_t coloursUsed = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    size_t paletteOffset = 0;
    size_t paletteEntrySize = 4;
    size_t pixelOffset = 0;
    uint32_t perMetre[2] = {};  // x, y
    uint32_t colourSpace = 0;
    uint32_t profileOffset = 0;  // from the info header's start
    uint32_t profileSize = 0;

    bool runLengths() const { return compression == kBmpRle8 || compression == kBmpRle4; }
    bool bitFields() const { return compression == kBmpBitFields || compression == kBmpAlphaBitFields; }
    bool alpha() const { return masks[3] != 0 && bitFields(); }
    // A row's pixels, and the row with its padding to four bytes.
    uint64_t rowBytes() const { return (static_cast<uint64_t>(width) * bits + 7) / 8; }
    uint64_t stride() const { return (static_cast<uint64_t>(width) * bits + 31) / 32 * 4; }
    // Rows are symmetric: a file row's image row, or an image row's file row.
    uint64_t flipRow(int64_t row) const { return static_cast<uint64_t>(topDown ? row : height - 1 - row); }
};

bool BmpTruncated(std::string *error);

// The file and info headers, and the masks an info header of the first
// version keeps after itself, from the file's first bytes (`head` may be
// the whole file); then checked, with the default masks of 16 and 32-bit
// pixels filled in. False with the reason in *error.
bool ReadBmpHeader(const std::vector<uint8_t> &head, BmpHeader *h, std::string *error);

// The palette of 8 bits or fewer (empty above), and the pixels' offset
// where the file leaves it zero. False, truncated, when the palette runs
// past the end of `head`.
bool ReadBmpPalette(const std::vector<uint8_t> &head, BmpHeader *h, std::vector<BmpBgr> *palette,
                    std::string *error);

// Whether a file of `fileBytes` holds every uncompressed row (the last
// row's padding may be missing).
bool BmpPixelsFit(const BmpHeader &h, uint64_t fileBytes);

// The density, when the file states one.
void ReadBmpResolution(const BmpHeader &h, ImageMetadata *metadata);

// Where the embedded profile starts in the file, when the header has one
// and it lies within the file's `fileBytes`.
bool BmpProfilePlace(const BmpHeader &h, uint64_t fileBytes, uint64_t *at);

// ImageMagick pads an embedded profile to a multiple of four bytes: the
// profile is as long as its own header says, when that is no longer.
void TrimBmpProfilePadding(std::vector<uint8_t> *profile);

// An uncompressed or bit-field row of the file as the image's row.
class BmpRowConverter {
public:
    BmpRowConverter(const BmpHeader &h, const std::vector<BmpBgr> &palette);
    // `alpha` null, or `width` bytes for an image with alpha.
    void Convert(const uint8_t *fileRow, uint8_t *bgr, uint8_t *alpha) const;

private:
    // One bit field widened to 8 bits.
    struct Field {
        uint32_t mask = 0;
        int shift = 0;  // left shift that puts the mask's top bit at bit 31
        int bits = 0;
        explicit Field(uint32_t m);
        uint8_t operator()(uint32_t pixel) const;
    };

    const BmpHeader &h_;
    const std::vector<BmpBgr> &palette_;
    Field red_, green_, blue_, alpha_;
};

// A palette index's colour into `out`; out of range, the first colour.
void PutBmpIndex(const std::vector<BmpBgr> &palette, unsigned index, uint8_t *out);

// The file filterhost writes for an image: 24 bits a pixel, or 32 with a
// version-4 header and an alpha mask when it has alpha; rows bottom-up,
// each padded to four bytes; a fitting profile takes a version-5 header
// and follows the pixels.
struct BmpFilePlan {
    int32_t width = 0, height = 0;
    bool alpha = false;
    const std::vector<uint8_t> *profile = nullptr;  // into the metadata, or null
    uint32_t headerSize = 0;                         // the info header's
    uint64_t stride = 0;
    uint64_t dataSize = 0;
    uint64_t fileSize = 0;

    uint64_t pixelOffset() const { return kBmpFileHeaderSize + headerSize; }
    // Where image row `y` goes: bottom-up.
    uint64_t rowOffset(int32_t y) const { return pixelOffset() + stride * static_cast<uint64_t>(height - 1 - y); }
};

// False with the reason in *error when the file would pass 4 GB.
bool PlanBmpFile(int32_t width, int32_t height, bool alpha, const ImageMetadata &metadata,
                 const EncodeSettings &settings, BmpFilePlan *plan, std::string *error);

// The file and info headers, appended to *out.
void PutBmpHeaders(const BmpFilePlan &plan, const ImageMetadata &metadata, const EncodeSettings &settings,
                   std::vector<uint8_t> *out);

// One image row as the file stores it: `plan.stride` bytes into `out`,
// the padding zero; `alpha` null without alpha.
void PackBmpRow(const BmpFilePlan &plan, const uint8_t *bgr, const uint8_t *alpha, uint8_t *out);

#endif
