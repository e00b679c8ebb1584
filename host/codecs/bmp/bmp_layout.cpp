/*
 * Turns the start of a BMP file into a checked header, palette and pixel converter, and lays out
 * the headers and rows of a BMP to be written. On reading, ReadBmpHeader comes first, since it
 * settles the depth, masks and palette offset; ReadBmpPalette then fills in a missing pixel
 * offset, which BmpPixelsFit and the row readers rely on. On writing, PlanBmpFile fixes every size
 * and offset once, and PutBmpHeaders and PackBmpRow follow that plan, so rows can be stored in any
 * order. Parsed values live in BmpHeader and layout values in BmpFilePlan; nothing is kept between
 * calls.
 */
#include "host/codecs/bmp/bmp_layout.h"

#include <algorithm>
#include <cstring>

#include "host/codecs/shared/byte_reader.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace {

constexpr uint32_t kOs2HeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;
// The colour-space types of the version-4 and -5 headers that filterhost
// writes or reads: sRGB, and a profile embedded in the file.
constexpr uint32_t kSrgbSpace = 0x73524742;        // 'sRGB'
constexpr uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
constexpr uint32_t kIntentImages = 4;              // LCS_GM_IMAGES, perceptual
// What a BMP says when nothing is known of its density: 72 dots an inch.
constexpr uint32_t kDefaultPerMetre = 2835;

// Returns false so that a caller can report and leave in one statement.
bool Corrupt(std::string *error, const std::string &why) {
    *error = "corrupt BMP header (" + why + ")";
    return false;
}

// The fields of whichever header version the file has; those a short
// header lacks stay zero. `in` is just past the header's size field.
void ReadInfoHeader(ByteReader &in, uint32_t size, BmpHeader *h) {
    // The size field is already consumed, so stepping back four bytes makes the offsets below
    // count from the info header's first byte.
    const size_t start = in.position() - 4;
    // A field is present only when all four of its bytes are inside the header: with size 40,
    // field(32) holds (36 <= 40) and field(40) does not (44 > 40).
    auto field = [&](size_t offset) { return offset + 4 <= size; };
    if (size == kOs2HeaderSize) {
        h->width = in.U16();
        h->height = in.U16();
        in.U16();  // planes
        h->bits = in.U16();
        h->paletteEntrySize = 3;
        return;
    }
    const int32_t width = static_cast<int32_t>(in.U32());
    const int32_t height = static_cast<int32_t>(in.U32());
    h->width = width;
    // Negated in 64 bits, because the lowest int32_t has no positive counterpart in 32.
    h->height = height < 0 ? -int64_t{height} : height;
    h->topDown = height < 0;
    in.U16();  // planes
    h->bits = in.U16();
    if (field(16)) h->compression = in.U32();
    // Tests the second of two adjacent words, at 24 and 28, so that both densities are read or
    // neither.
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
        // Masks are taken one by one: a 52-byte header yields three and leaves alpha zero, a
        // 56-byte one yields all four.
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
    // Whatever was read or skipped, the reader ends just past the header, where the trailing masks
    // or the palette begin.
    in.Seek(start + size);
}

bool ReadHeaders(const std::vector<uint8_t> &bytes, BmpHeader *h, std::string *error) {
    ByteReader in(bytes, 10);
    h->pixelOffset = in.U32();
    const uint32_t headerSize = in.U32();
    if (in.overrun()) return BmpTruncated(error);
    // Sixteen bytes are the least that hold the size, width, height, planes and depth (4 + 4 + 4 +
    // 2 + 2). The lower bound also keeps headerSize - 4 below from wrapping.
    if (headerSize != kOs2HeaderSize && (headerSize < 16 || headerSize > kBmpMaxHeaderSize))
        return Corrupt(error, "header of " + std::to_string(headerSize) + " bytes");
    if (in.left() < headerSize - 4) return BmpTruncated(error);
    ReadInfoHeader(in, headerSize, h);
    // An info header of the first version keeps its masks after itself.
    if (h->bitFields() && headerSize < 52) {
        // Three masks leave masks[3] at zero, as a header under 52 bytes has no room for it
        // either, so such a file has no alpha.
        const int count = h->compression == kBmpAlphaBitFields ? 4 : 3;
        for (int i = 0; i < count; ++i) h->masks[i] = in.U32();
        if (in.overrun()) return BmpTruncated(error);
    }
    // Taken after any trailing masks, which sit between the header and the palette.
    h->paletteOffset = in.position();
    return true;
}

bool CheckHeader(BmpHeader *h, std::string *error) {
    // Must be tested apart from the range check below, which 4 and 5 would pass.
    if (h->compression == 4 || h->compression == 5) {
        *error = "BMP with an embedded JPEG or PNG is not read";
        return false;
    }
    if (h->compression > kBmpAlphaBitFields) return Corrupt(error, "compression " + std::to_string(h->compression));
    const int b = h->bits;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return Corrupt(error, std::to_string(b) + " bits a pixel");
    if ((h->compression == kBmpRle8 && b != 8) || (h->compression == kBmpRle4 && b != 4) ||
        (h->bitFields() && b != 16 && b != 32))
        return Corrupt(error, "compression " + std::to_string(h->compression) + " with " + std::to_string(b) + " bits");
    // Plain RGB ignores any masks the header carried: 16-bit pixels are 5-5-5, 32-bit ones have 8
    // bits a colour and an unused top byte.
    if (h->compression == kBmpRgb && b == 16) {
        h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F, h->masks[3] = 0;
    } else if (h->compression == kBmpRgb && b == 32) {
        h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF, h->masks[3] = 0;
    }
    return true;
}

}  // namespace

bool BmpTruncated(std::string *error) {
    *error = "truncated BMP data";
    return false;
}

bool ReadBmpHeader(const std::vector<uint8_t> &head, BmpHeader *h, std::string *error) {
    return ReadHeaders(head, h, error) && CheckHeader(h, error);
}

bool ReadBmpPalette(const std::vector<uint8_t> &head, BmpHeader *h, std::vector<BmpBgr> *palette,
                    std::string *error) {
    palette->clear();
    if (h->bits <= 8) {
        const uint32_t most = 1u << h->bits;
        // Zero means a full palette, and larger counts are cut to what the depth can index: at 4
        // bits, 0 and 20 both give 16, while 5 gives 5. The palette therefore has at least one
        // entry.
        const uint32_t count = h->coloursUsed == 0 || h->coloursUsed > most ? most : h->coloursUsed;
        ByteReader in(head, h->paletteOffset);
        palette->resize(count);
        for (BmpBgr &c : *palette) {
            c.blue = in.U8();
            c.green = in.U8();
            c.red = in.U8();
            if (h->paletteEntrySize == 4) in.U8();
        }
        if (in.overrun()) return BmpTruncated(error);
    }
    // Needs the palette already sized: a 40-byte header with 256 four-byte entries gives 54 + 1024
    // = 1078.
    if (h->pixelOffset == 0) h->pixelOffset = h->paletteOffset + palette->size() * h->paletteEntrySize;
    return true;
}

bool BmpPixelsFit(const BmpHeader &h, uint64_t fileBytes) {
    // The first test keeps the subtraction from wrapping. Two 24-bit rows of width 3 need 12 + 9 =
    // 21 bytes, not 24.
    return h.pixelOffset <= fileBytes && fileBytes - h.pixelOffset >= h.stride() * (h.height - 1) + h.rowBytes();
}

void ReadBmpResolution(const BmpHeader &h, ImageMetadata *metadata) {
    if (h.perMetre[0] != 0 && h.perMetre[1] != 0)
        metadata->resolution = {ResolutionUnit::PerMetre, h.perMetre[0], h.perMetre[1]};
}

bool BmpProfilePlace(const BmpHeader &h, uint64_t fileBytes, uint64_t *at) {
    if (h.colourSpace != kEmbeddedProfile || h.profileSize == 0) return false;
    *at = uint64_t{kBmpFileHeaderSize} + h.profileOffset;
    // Compared by subtraction after the bound on *at, so a huge size cannot wrap. *at is set even
    // when the result is false, and means nothing then.
    return *at <= fileBytes && h.profileSize <= fileBytes - *at;
}

void TrimBmpProfilePadding(std::vector<uint8_t> *profile) {
    if (profile->size() < 4) return;
    const uint8_t *p = profile->data();
    // The profile's size is its first four bytes, big-endian, unlike the BMP fields.
    const size_t declared = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    // Only ever shortens: a 560-byte block declaring 558 loses two bytes, and one declaring more
    // than it holds stays as it is.
    if (declared >= 4 && declared < profile->size()) profile->resize(declared);
}

// The field is aligned to the top of 32 bits, its top 16 bits taken, short
// fields repeated into the low bits the way ImageMagick does it, and the
// 16-bit value rounded to 8.
BmpRowConverter::Field::Field(uint32_t m) : mask(m) {
    // Without this the search for the top bit would never end. With bits and shift left at zero,
    // an absent field reads as 0.
    if (mask == 0) return;
    while (((mask << shift) & 0x80000000u) == 0) ++shift;
    // Counts the unbroken run of ones from the top: mask 0x07E0 has shift 21 and end 27, so 6
    // bits.
    int end = shift;
    while (end < 32 && ((mask << end) & 0x80000000u) != 0) ++end;
    bits = end - shift;
}

// Traced for a 5-bit field holding 16: v starts as 0x8000, becomes 0x8400 and then 0x8484, and
// rounds to 0x84, or 132. A full field of 31 gives 0xFFFF and so 255.
uint8_t BmpRowConverter::Field::operator()(uint32_t pixel) const {
    uint32_t v = ((pixel & mask) << shift) >> 16;
    // The 5- and 6-bit steps fill the upper byte first; the step after them copies that byte down,
    // so it has to come last.
    if (bits == 5) v |= (v & 0xE000) >> 5;
    if (bits == 6) v |= (v & 0xC000) >> 6;
    if (bits <= 8) v |= (v & 0xFF00) >> 8;
    // Subtracting the high byte keeps the top value in range: 0xFFFF + 128 alone would shift to
    // 0x100 and be cut to 0.
    return static_cast<uint8_t>((v + 128 - ((v + 128) >> 8)) >> 8);
}

// Header and palette are held by reference and must outlive the converter. The masks are analysed
// here, so the header has to be checked, with its default masks in place, beforehand.
BmpRowConverter::BmpRowConverter(const BmpHeader &h, const std::vector<BmpBgr> &palette)
    : h_(h), palette_(palette), red_(h.masks[0]), green_(h.masks[1]), blue_(h.masks[2]), alpha_(h.masks[3]) {}

void BmpRowConverter::Convert(const uint8_t *p, uint8_t *out, uint8_t *outAlpha) const {
    const size_t width = static_cast<size_t>(h_.width);
    const int bits = h_.bits;
    for (size_t x = 0; x < width; ++x, out += 3) {
        if (bits <= 8) {
            const size_t bit = x * bits;
            // The leftmost pixel is in a byte's highest bits: at 4 bits, x = 1 starts at bit 4 and
            // shifts by 0, taking the low half of byte 0.
            PutBmpIndex(palette_, (p[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1), out);
            continue;
        }
        if (bits == 24) {
            out[0] = p[x * 3];
            out[1] = p[x * 3 + 1];
            out[2] = p[x * 3 + 2];
            continue;
        }
        // Little-endian. Each byte is widened to unsigned before its shift, so the one moved by 24
        // cannot land in a sign bit.
        const uint32_t pixel = bits == 16 ? uint32_t{p[x * 2]} | uint32_t{p[x * 2 + 1]} << 8
                                          : uint32_t{p[x * 4]} | uint32_t{p[x * 4 + 1]} << 8 |
                                                uint32_t{p[x * 4 + 2]} << 16 | uint32_t{p[x * 4 + 3]} << 24;
        out[0] = blue_(pixel);
        out[1] = green_(pixel);
        out[2] = red_(pixel);
        if (outAlpha) outAlpha[x] = alpha_(pixel);
    }
}

void PutBmpIndex(const std::vector<BmpBgr> &palette, unsigned index, uint8_t *out) {
    // Falling back to entry 0 requires a palette that is not empty, which ReadBmpPalette ensures
    // at 8 bits or fewer.
    const BmpBgr &c = palette[index < palette.size() ? index : 0];
    out[0] = c.blue;
    out[1] = c.green;
    out[2] = c.red;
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
            // Rounds to nearest: 72 gives 2834.6 and so 2835, matching the default. The cap keeps
            // the conversion to uint32_t within range.
            return static_cast<uint32_t>(std::min(v * 100.0 / 2.54 + 0.5, 4294967295.0));
        case ResolutionUnit::PerCentimetre:
            return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{v} * 100, UINT32_MAX));
        default:
            return kDefaultPerMetre;
    }
}

// The profile to embed: one that fits BMP's colour pixels, unless the
// output is to carry no metadata.
const std::vector<uint8_t> *ProfileToEmbed(const ImageMetadata &metadata, const EncodeSettings &settings) {
    const std::vector<uint8_t> &profile = metadata.iccProfile;
    if (!FitMetadata(metadata, false, settings.metadata).Keeps(kPlaceIccProfile)) return nullptr;
    // Points into the caller's metadata, which must stay alive as long as the plan uses it.
    return &profile;
}

// A version-4 or -5 header's fields after the first version's: the bit
// masks, the colour space (sRGB, or the embedded profile's intent, place
// and size).
void PutColourSpace(bool alpha, const std::vector<uint8_t> *profile, uint32_t profileOffset,
                    std::vector<uint8_t> *out) {
    // With blue in the lowest byte, these masks match the blue, green, red, alpha order PackBmpRow
    // writes.
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(out, alpha ? mask : 0);
    Put32(out, profile ? kEmbeddedProfile : kSrgbSpace);
    // The 16 bytes of masks, 4 of colour space and these 48 bring the 40-byte header to 108; the
    // four words after them make 124.
    out->insert(out->end(), 36 + 12, 0);  // end points and gamma, unused for either
    if (profile == nullptr) return;
    Put32(out, kIntentImages);
    Put32(out, profileOffset);
    Put32(out, static_cast<uint32_t>(profile->size()));
    Put32(out, 0);
}

}  // namespace

bool PlanBmpFile(int32_t width, int32_t height, bool alpha, const ImageMetadata &metadata,
                 const EncodeSettings &settings, BmpFilePlan *plan, std::string *error) {
    plan->width = width;
    plan->height = height;
    plan->alpha = alpha;
    plan->profile = ProfileToEmbed(metadata, settings);
    // A profile decides before alpha does, since the version-5 header also has the masks.
    plan->headerSize = plan->profile ? kV5HeaderSize : alpha ? kV4HeaderSize : kInfoHeaderSize;
    // Widened to 64 bits before multiplying. Width 5 without alpha is 15 bytes, padded to 16;
    // four-byte pixels need no padding.
    plan->stride = alpha ? uint64_t{4} * width : (uint64_t{3} * width + 3) / 4 * 4;
    plan->dataSize = plan->stride * height;
    plan->fileSize = plan->pixelOffset() + plan->dataSize + (plan->profile ? plan->profile->size() : 0);
    // The file's size field has 32 bits. This bound also makes the narrowing casts of sizes and
    // offsets in PutBmpHeaders lossless.
    if (plan->fileSize > 0xFFFFFFFFu) {
        *error = "image too large for a BMP file";
        return false;
    }
    return true;
}

void PutBmpHeaders(const BmpFilePlan &plan, const ImageMetadata &metadata, const EncodeSettings &settings,
                   std::vector<uint8_t> *out) {
    const bool keepsResolution = FitMetadata(metadata, false, settings.metadata).Keeps(kPlaceResolution);
    const Resolution resolution = keepsResolution ? metadata.resolution : Resolution();
    out->push_back('B');
    out->push_back('M');
    Put32(out, static_cast<uint32_t>(plan.fileSize));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(plan.pixelOffset()));
    Put32(out, plan.headerSize);
    Put32(out, static_cast<uint32_t>(plan.width));
    // A positive height declares bottom-up rows, as rowOffset places them.
    Put32(out, static_cast<uint32_t>(plan.height));
    Put16(out, 1);
    Put16(out, plan.alpha ? 32 : 24);
    Put32(out, plan.alpha ? kBmpBitFields : kBmpRgb);
    Put32(out, static_cast<uint32_t>(plan.dataSize));
    Put32(out, PerMetre(resolution, resolution.x));
    Put32(out, PerMetre(resolution, resolution.y));
    Put32(out, 0);
    Put32(out, 0);
    // The profile's offset counts from the info header, so the 14-byte file header is left out
    // here and added back by BmpProfilePlace.
    if (plan.headerSize > kInfoHeaderSize)
        PutColourSpace(plan.alpha, plan.profile, static_cast<uint32_t>(plan.headerSize + plan.dataSize), out);
}

void PackBmpRow(const BmpFilePlan &plan, const uint8_t *bgr, const uint8_t *alpha, uint8_t *out) {
    const size_t width = static_cast<size_t>(plan.width);
    uint8_t *p = out;
    for (size_t x = 0; x < width; ++x, bgr += 3) {
        *p++ = bgr[0];
        *p++ = bgr[1];
        *p++ = bgr[2];
        if (plan.alpha) *p++ = alpha[x];
    }
    // Writes the padding explicitly, so the bytes do not depend on what the buffer held before.
    std::fill(p, out + plan.stride, uint8_t{0});
}
