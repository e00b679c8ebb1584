// BMP, read and written here: 1, 2, 4, 8, 16, 24 and 32 bits a pixel,
// RLE4 and RLE8, bit fields with or without alpha, bottom-up and top-down
// rows, and the OS/2 header; the resolution, and the ICC profile that a
// version-5 header embeds. Colours from bit fields are widened to 8 bits
// as ImageMagick widens them, so that both read the same pixels.
#include <algorithm>

#include "host/codecs/byte_reader.h"
#include "host/codecs/format_table.h"
#include "host/codecs/image_limits.h"
#include "host/codecs/metadata_fit.h"

namespace {

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kOs2HeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;
// The colour-space types of the version-4 and -5 headers that filterhost
// writes or reads: sRGB, and a profile embedded in the file.
constexpr uint32_t kSrgbSpace = 0x73524742;      // 'sRGB'
constexpr uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
constexpr uint32_t kIntentImages = 4;             // LCS_GM_IMAGES, perceptual
// What a BMP says when nothing is known of its density: 72 dots an inch.
constexpr uint32_t kDefaultPerMetre = 2835;
// The largest info header of any version is 124 bytes; later ones may only
// grow, but a header of kilobytes is no bitmap.
constexpr uint32_t kMaxHeaderSize = 4096;

struct Bgr {
    uint8_t blue = 0, green = 0, red = 0;
};

struct Header {
    int64_t width = 0;
    int64_t height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = kRgb;
    uint32_t coloursUsed = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    size_t paletteOffset = 0;
    size_t paletteEntrySize = 4;
    size_t pixelOffset = 0;
    uint32_t perMetre[2] = {};  // x, y
    uint32_t colourSpace = 0;
    uint32_t profileOffset = 0;  // from the info header's start
    uint32_t profileSize = 0;
};

bool Corrupt(std::string *error, const std::string &why) {
    *error = "corrupt BMP header (" + why + ")";
    return false;
}

bool Truncated(std::string *error) {
    *error = "truncated BMP data";
    return false;
}

// The fields of whichever header version the file has; those a short
// header lacks stay zero. `in` is just past the header's size field.
bool ReadInfoHeader(ByteReader &in, uint32_t size, Header *h) {
    const size_t start = in.position() - 4;
    auto field = [&](size_t offset) { return offset + 4 <= size; };
    if (size == kOs2HeaderSize) {
        h->width = in.U16();
        h->height = in.U16();
        in.U16();  // planes
        h->bits = in.U16();
        h->paletteEntrySize = 3;
        return true;
    }
    const int32_t width = static_cast<int32_t>(in.U32());
    const int32_t height = static_cast<int32_t>(in.U32());
    h->width = width;
    h->height = height < 0 ? -int64_t{height} : height;
    h->topDown = height < 0;
    in.U16();  // planes
    h->bits = in.U16();
    if (field(16)) h->compression = in.U32();
    if (field(28)) {
        in.Seek(start + 24);
        h->perMetre[0] = in.U32();
        h->perMetre[1] = in.U32();
    }
    if (field(32)) {
        in.Seek(start + 32);
        h->coloursUsed = in.U32();
    }
    if (field(40)) {
        in.Seek(start + 40);
        for (int i = 0; i < 4 && field(40 + 4 * i); ++i) h->masks[i] = in.U32();
    }
    if (field(56)) {
        in.Seek(start + 56);
        h->colourSpace = in.U32();
    }
    if (field(116)) {
        in.Seek(start + 112);
        h->profileOffset = in.U32();
        h->profileSize = in.U32();
    }
    in.Seek(start + size);
    return true;
}

bool ReadHeader(const std::vector<uint8_t> &bytes, Header *h, std::string *error) {
    ByteReader in(bytes, 10);
    h->pixelOffset = in.U32();
    const uint32_t headerSize = in.U32();
    if (in.overrun()) return Truncated(error);
    if (headerSize != kOs2HeaderSize && (headerSize < 16 || headerSize > kMaxHeaderSize))
        return Corrupt(error, "header of " + std::to_string(headerSize) + " bytes");
    if (in.left() < headerSize - 4) return Truncated(error);
    ReadInfoHeader(in, headerSize, h);
    // An info header of the first version keeps its masks after itself.
    const bool fields = h->compression == kBitFields || h->compression == kAlphaBitFields;
    if (fields && headerSize < 52) {
        const int count = h->compression == kAlphaBitFields ? 4 : 3;
        for (int i = 0; i < count; ++i) h->masks[i] = in.U32();
        if (in.overrun()) return Truncated(error);
    }
    h->paletteOffset = in.position();
    return true;
}

bool CheckHeader(Header *h, std::string *error) {
    if (h->compression == 4 || h->compression == 5) {
        *error = "BMP with an embedded JPEG or PNG is not read";
        return false;
    }
    if (h->compression > kAlphaBitFields) return Corrupt(error, "compression " + std::to_string(h->compression));
    const int b = h->bits;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return Corrupt(error, std::to_string(b) + " bits a pixel");
    if ((h->compression == kRle8 && b != 8) || (h->compression == kRle4 && b != 4) ||
        ((h->compression == kBitFields || h->compression == kAlphaBitFields) && b != 16 && b != 32))
        return Corrupt(error, "compression " + std::to_string(h->compression) + " with " + std::to_string(b) + " bits");
    if (h->compression == kRgb && b == 16) {
        h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F, h->masks[3] = 0;
    } else if (h->compression == kRgb && b == 32) {
        h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF, h->masks[3] = 0;
    }
    return true;
}

std::vector<Bgr> ReadPalette(const std::vector<uint8_t> &bytes, const Header &h, bool *truncated) {
    std::vector<Bgr> palette;
    if (h.bits > 8) return palette;
    const uint32_t most = 1u << h.bits;
    const uint32_t count = h.coloursUsed == 0 || h.coloursUsed > most ? most : h.coloursUsed;
    ByteReader in(bytes, h.paletteOffset);
    palette.resize(count);
    for (Bgr &c : palette) {
        c.blue = in.U8();
        c.green = in.U8();
        c.red = in.U8();
        if (h.paletteEntrySize == 4) in.U8();
    }
    *truncated = in.overrun();
    return palette;
}

// One bit field widened to 8 bits: the field is aligned to the top of 32
// bits, its top 16 bits taken, short fields repeated into the low bits the
// way ImageMagick does it, and the 16-bit value rounded to 8.
struct Field {
    uint32_t mask = 0;
    int shift = 0;  // left shift that puts the mask's top bit at bit 31
    int bits = 0;

    explicit Field(uint32_t m) : mask(m) {
        if (mask == 0) return;
        while (((mask << shift) & 0x80000000u) == 0) ++shift;
        int end = shift;
        while (end < 32 && ((mask << end) & 0x80000000u) != 0) ++end;
        bits = end - shift;
    }
    uint8_t operator()(uint32_t pixel) const {
        uint32_t v = ((pixel & mask) << shift) >> 16;
        if (bits == 5) v |= (v & 0xE000) >> 5;
        if (bits == 6) v |= (v & 0xC000) >> 6;
        if (bits <= 8) v |= (v & 0xFF00) >> 8;
        return static_cast<uint8_t>((v + 128 - ((v + 128) >> 8)) >> 8);
    }
};

size_t ImageRow(const Header &h, int64_t fileRow) {
    return static_cast<size_t>(h.topDown ? fileRow : h.height - 1 - fileRow);
}

void PutIndex(const std::vector<Bgr> &palette, unsigned index, uint8_t *out) {
    const Bgr &c = palette[index < palette.size() ? index : 0];  // out of range: the first colour
    out[0] = c.blue;
    out[1] = c.green;
    out[2] = c.red;
}

bool DecodeUncompressed(const std::vector<uint8_t> &bytes, const Header &h, const std::vector<Bgr> &palette,
                        Image *image, std::string *error) {
    const uint64_t rowBytes = (static_cast<uint64_t>(h.width) * h.bits + 7) / 8;
    const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    // The last row's padding may be missing.
    if (h.pixelOffset > bytes.size() || bytes.size() - h.pixelOffset < stride * (h.height - 1) + rowBytes)
        return Truncated(error);
    const Field red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    const bool hasAlpha = !image->alpha.empty();
    const size_t width = static_cast<size_t>(h.width);
    for (int64_t r = 0; r < h.height; ++r) {
        const uint8_t *p = bytes.data() + h.pixelOffset + r * stride;
        const size_t y = ImageRow(h, r);
        uint8_t *out = image->bgr.data() + y * width * 3;
        uint8_t *outAlpha = hasAlpha ? image->alpha.data() + y * width : nullptr;
        for (size_t x = 0; x < width; ++x, out += 3) {
            if (h.bits <= 8) {
                const size_t bit = x * h.bits;
                const unsigned index = (p[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
                PutIndex(palette, index, out);
                continue;
            }
            if (h.bits == 24) {
                out[0] = p[x * 3];
                out[1] = p[x * 3 + 1];
                out[2] = p[x * 3 + 2];
                continue;
            }
            const uint32_t pixel = h.bits == 16 ? uint32_t{p[x * 2]} | uint32_t{p[x * 2 + 1]} << 8
                                                : uint32_t{p[x * 4]} | uint32_t{p[x * 4 + 1]} << 8 |
                                                      uint32_t{p[x * 4 + 2]} << 16 | uint32_t{p[x * 4 + 3]} << 24;
            out[0] = blue(pixel);
            out[1] = green(pixel);
            out[2] = red(pixel);
            if (outAlpha) outAlpha[x] = alpha(pixel);
        }
    }
    return true;
}

// RLE8 and RLE4: runs and literal stretches of palette indices, with
// escapes for the end of a row, the end of the image and a jump. Pixels the
// data never reaches keep index 0.
bool DecodeRunLengths(const std::vector<uint8_t> &bytes, const Header &h, const std::vector<Bgr> &palette,
                      Image *image, std::string *error) {
    if (h.pixelOffset >= bytes.size()) return Truncated(error);
    const int64_t width = h.width, height = h.height;
    const bool four = h.compression == kRle4;
    std::vector<uint8_t> indices(static_cast<size_t>(width * height), 0);
    auto put = [&](int64_t x, int64_t r, uint8_t index) {
        if (x < width && r < height) indices[static_cast<size_t>(r * width + x)] = index;
    };
    ByteReader in(bytes, h.pixelOffset);
    int64_t x = 0, r = 0;
    bool ended = false;
    while (!ended && r < height) {
        const uint8_t count = in.U8();
        const uint8_t value = in.U8();
        if (in.overrun()) break;
        if (count > 0) {  // a run; in RLE4 of two alternating indices
            for (int i = 0; i < count; ++i, ++x) put(x, r, four ? (i & 1 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0, ++r;
        } else if (value == 1) {
            ended = true;
        } else if (value == 2) {
            x += in.U8();
            r += in.U8();
        } else {  // literal indices, padded to an even number of bytes
            const size_t length = four ? (value + 1) / 2 : value;
            const uint8_t *literal = in.Take(length + (length & 1));
            if (literal == nullptr) break;
            for (int i = 0; i < value; ++i, ++x)
                put(x, r, four ? (i & 1 ? literal[i / 2] & 15 : literal[i / 2] >> 4) : literal[i]);
        }
    }
    if (!ended && r < height) return Truncated(error);
    for (int64_t fileRow = 0; fileRow < height; ++fileRow) {
        uint8_t *out = image->bgr.data() + ImageRow(h, fileRow) * width * 3;
        const uint8_t *row = indices.data() + fileRow * width;
        for (int64_t i = 0; i < width; ++i, out += 3) PutIndex(palette, row[i], out);
    }
    return true;
}

// ImageMagick pads an embedded profile to a multiple of four bytes: the
// profile is as long as its own header says, when that is no longer.
void TrimProfilePadding(std::vector<uint8_t> *profile) {
    if (profile->size() < 4) return;
    const uint8_t *p = profile->data();
    const size_t declared = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    if (declared >= 4 && declared < profile->size()) profile->resize(declared);
}

// The density when the file states one, and the embedded profile when it
// lies within the file.
void ReadMetadata(const std::vector<uint8_t> &bytes, const Header &h, ImageMetadata *metadata) {
    if (h.perMetre[0] != 0 && h.perMetre[1] != 0)
        metadata->resolution = {ResolutionUnit::PerMetre, h.perMetre[0], h.perMetre[1]};
    if (h.colourSpace != kEmbeddedProfile || h.profileSize == 0) return;
    const uint64_t at = uint64_t{kFileHeaderSize} + h.profileOffset;
    if (at > bytes.size() || h.profileSize > bytes.size() - at) return;
    metadata->iccProfile.assign(bytes.begin() + static_cast<size_t>(at),
                                bytes.begin() + static_cast<size_t>(at + h.profileSize));
    TrimProfilePadding(&metadata->iccProfile);
}

}  // namespace

bool DecodeBmp(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    Header h;
    if (!ReadHeader(bytes, &h, error) || !CheckHeader(&h, error)) return false;
    if (!AcceptDimensions(ImageFormat::Bmp, h.width, h.height, bytes.size(), error)) return false;
    bool truncated = false;
    const std::vector<Bgr> palette = ReadPalette(bytes, h, &truncated);
    if (truncated) return Truncated(error);
    if (h.pixelOffset == 0) h.pixelOffset = h.paletteOffset + palette.size() * h.paletteEntrySize;
    const bool alpha = h.masks[3] != 0 && (h.compression == kBitFields || h.compression == kAlphaBitFields);
    AllocateImage(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), alpha ? 4 : 3, image);
    ReadMetadata(bytes, h, &image->metadata);
    if (h.compression == kRle8 || h.compression == kRle4) return DecodeRunLengths(bytes, h, palette, image, error);
    return DecodeUncompressed(bytes, h, palette, image, error);
}

namespace {

void Put16(std::vector<uint8_t> *out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> *out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Pixels per metre for the header: the file's own density, or 72 dots an
// inch when it stated none (or only an aspect ratio).
uint32_t PerMetre(const Resolution &resolution, uint32_t v) {
    switch (resolution.unit) {
        case ResolutionUnit::PerMetre:
            return v;
        case ResolutionUnit::PerInch:
            return static_cast<uint32_t>(std::min(v * 100.0 / 2.54 + 0.5, 4294967295.0));
        case ResolutionUnit::PerCentimetre:
            return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{v} * 100, UINT32_MAX));
        default:
            return kDefaultPerMetre;
    }
}

// The profile to embed: one that fits BMP's colour pixels, unless the
// output is to carry no metadata.
const std::vector<uint8_t> *ProfileToEmbed(const Image &image, const EncodeSettings &settings) {
    const std::vector<uint8_t> &profile = image.metadata.iccProfile;
    if (settings.strip || profile.empty() || ProfileMismatch(profile, false) != nullptr) return nullptr;
    return &profile;
}

// A version-4 or -5 header's fields after the first version's: the bit
// masks, the colour space (sRGB, or the embedded profile's intent, place
// and size).
void PutColourSpace(bool alpha, const std::vector<uint8_t> *profile, uint32_t profileOffset,
                    std::vector<uint8_t> *out) {
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(out, alpha ? mask : 0);
    Put32(out, profile ? kEmbeddedProfile : kSrgbSpace);
    out->insert(out->end(), 36 + 12, 0);  // end points and gamma, unused for either
    if (profile == nullptr) return;
    Put32(out, kIntentImages);
    Put32(out, profileOffset);
    Put32(out, static_cast<uint32_t>(profile->size()));
    Put32(out, 0);
}

}  // namespace

// 24 bits a pixel, or 32 with a version-4 header and an alpha mask when the
// image has alpha; rows bottom-up, each padded to four bytes. A fitting
// profile takes a version-5 header and follows the pixels.
bool EncodeBmp(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const bool alpha = !image.alpha.empty();
    const std::vector<uint8_t> *profile = ProfileToEmbed(image, settings);
    const uint32_t headerSize = profile ? kV5HeaderSize : alpha ? kV4HeaderSize : kInfoHeaderSize;
    const uint64_t stride = alpha ? uint64_t{4} * image.width : (uint64_t{3} * image.width + 3) / 4 * 4;
    const uint64_t dataSize = stride * image.height;
    const uint64_t fileSize = kFileHeaderSize + headerSize + dataSize + (profile ? profile->size() : 0);
    if (fileSize > 0xFFFFFFFFu) {
        *error = "image too large for a BMP file";
        return false;
    }
    const Resolution resolution = settings.strip ? Resolution() : image.metadata.resolution;
    out->clear();
    out->reserve(static_cast<size_t>(fileSize));
    out->push_back('B');
    out->push_back('M');
    Put32(out, static_cast<uint32_t>(fileSize));
    Put32(out, 0);
    Put32(out, kFileHeaderSize + headerSize);
    Put32(out, headerSize);
    Put32(out, static_cast<uint32_t>(image.width));
    Put32(out, static_cast<uint32_t>(image.height));
    Put16(out, 1);
    Put16(out, alpha ? 32 : 24);
    Put32(out, alpha ? kBitFields : kRgb);
    Put32(out, static_cast<uint32_t>(dataSize));
    Put32(out, PerMetre(resolution, resolution.x));
    Put32(out, PerMetre(resolution, resolution.y));
    Put32(out, 0);
    Put32(out, 0);
    if (headerSize > kInfoHeaderSize) PutColourSpace(alpha, profile, static_cast<uint32_t>(headerSize + dataSize), out);
    const size_t width = static_cast<size_t>(image.width);
    for (int64_t y = image.height - 1; y >= 0; --y) {
        const uint8_t *bgr = image.bgr.data() + static_cast<size_t>(y) * width * 3;
        const size_t before = out->size();
        for (size_t x = 0; x < width; ++x, bgr += 3) {
            out->insert(out->end(), bgr, bgr + 3);
            if (alpha) out->push_back(image.alpha[static_cast<size_t>(y) * width + x]);
        }
        out->insert(out->end(), static_cast<size_t>(stride - (out->size() - before)), 0);
    }
    if (profile) out->insert(out->end(), profile->begin(), profile->end());
    return true;
}
