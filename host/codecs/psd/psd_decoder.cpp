// PSD and PSB, read here: the merged image of the Image Data section (the
// layers are not read), raw or PackBits, 8 or 16 bits (the nearest level),
// in RGB, grey (and duotone, as its grey), CMYK (through the one CMYK
// conversion, the file's profile where it has one), indexed and bitmap,
// with the channel after the colour ones as alpha; and from the image
// resources the ICC profile (1039), the IPTC record (1028), the XMP (1060)
// and the resolution (1005).
#include <cstring>

#include "host/codecs/metadata/cmyk_conversion.h"
#include "host/codecs/metadata/photoshop_resources.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/sample_levels.h"
#include "host/codecs/psd/psd_format.h"
#include "host/codecs/shared/image_memory.h"

namespace {

enum Mode : uint16_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kDuotone = 8 };

// Big-endian reads that never run past the end: past it they give 0 and
// mark the reader.
class Reader {
public:
    // Holds a reference, so the bytes must outlive the reader.
    explicit Reader(const std::vector<uint8_t> &b) : b_(b) {}
    bool overrun() const { return overrun_; }
    size_t at() const { return at_; }
    size_t left() const { return at_ < b_.size() ? b_.size() - at_ : 0; }
    // Takes the highest byte first, for n up to 8. A read cut short gives 0, not the part it had,
    // and the mark stays set, so one overrun check can cover a whole group of reads.
    uint64_t Be(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at_ >= b_.size()) {
                overrun_ = true;
                return 0;
            }
            v = (v << 8) | b_[at_++];
        }
        return v;
    }
    // Skips n bytes; false (and overrun) when fewer are left.
    bool Skip(uint64_t n) {
        // Comparing with what is left, not adding n to the position, keeps a huge 64-bit length
        // from wrapping.
        if (n > left()) {
            overrun_ = true;
            at_ = b_.size();
            return false;
        }
        at_ += static_cast<size_t>(n);
        return true;
    }

private:
    const std::vector<uint8_t> &b_;
    size_t at_ = 0;
    bool overrun_ = false;
};

// Both helpers return false so that a caller can set the message and leave in one statement.
bool Corrupt(std::string *error, const std::string &why) {
    *error = "corrupt PSD header (" + why + ")";
    return false;
}
bool Truncated(std::string *error) {
    *error = "truncated PSD data";
    return false;
}

// The caller must have proved that start + length lies inside b. The walk ends at the first block
// without the 8BIM mark or with a size past the end, and keeps what it found before it. Where an
// id comes twice, the later block replaces the earlier.
void ReadResources(const std::vector<uint8_t> &b, size_t start, size_t length, ImageMetadata *m) {
    size_t at = start;
    const size_t end = start + length;
    while (end - at >= 12 && std::memcmp(&b[at], "8BIM", 4) == 0) {
        const unsigned id = (b[at + 4] << 8) | b[at + 5];
        size_t p = at + 6;
        // The name is a length byte and its characters, padded to an even total: an empty name
        // takes 2 bytes, one of 3 characters takes 4.
        const size_t nameBytes = (1 + b[p] + 1) & ~size_t{1};
        if (end - p < nameBytes + 4) break;
        p += nameBytes;
        const size_t size = (size_t{b[p]} << 24) | (size_t{b[p + 1]} << 16) | (size_t{b[p + 2]} << 8) | b[p + 3];
        p += 4;
        if (size > end - p) break;
        const uint8_t *data = &b[p];
        if (id == 1039) m->iccProfile.assign(data, data + size);
        if (id == 1060) m->xmp.assign(reinterpret_cast<const char *>(data), size);
        if (id == 1028 && size > 0) m->photoshop = IptcAsResources(std::vector<uint8_t>(data, data + size));
        if (id == 1005 && size >= 16) {
            // Fixed 16.16 pixels an inch, whatever unit Photoshop shows them in.
            auto fixed = [&](size_t o) {
                // Adding a half before the shift rounds to the nearest whole number: 0x012C0000
                // gives 300, and 72.5 (0x00488000) gives 73.
                const uint32_t v = (uint32_t{data[o]} << 24) | (data[o + 1] << 16) | (data[o + 2] << 8) | data[o + 3];
                return (v + 0x8000u) >> 16;
            };
            // The horizontal value is at 0 and the vertical at 8; the bytes after each hold
            // display units and are passed over.
            m->resolution = {ResolutionUnit::PerInch, fixed(0), fixed(8)};
        }
        at = p + ((size + 1) & ~size_t{1});
    }
}

// PackBits into `out` (exactly `n` bytes); false when the data runs short
// or past the row.
bool UnpackBits(const uint8_t *in, size_t inBytes, uint8_t *out, size_t n) {
    size_t i = 0, o = 0;
    while (o < n) {
        if (i >= inBytes) return false;
        const int8_t c = static_cast<int8_t>(in[i++]);
        if (c >= 0) {
            const size_t k = static_cast<size_t>(c) + 1;
            // Both sides are checked before the copy: the literals must be in the input and fit in
            // what remains of the row.
            if (inBytes - i < k || n - o < k) return false;
            std::memcpy(out + o, in + i, k);
            i += k, o += k;
        } else if (c != -128) {
            const size_t k = static_cast<size_t>(1 - c);
            if (i >= inBytes || n - o < k) return false;
            std::memset(out + o, in[i++], k);
            o += k;
        }
    }
    return true;
}

}  // namespace

bool DecodePsd(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    Reader in(bytes);
    in.Skip(4);
    const unsigned version = static_cast<unsigned>(in.Be(2));
    in.Skip(6);
    const unsigned channels = static_cast<unsigned>(in.Be(2));
    // The height comes first in the file, and the declarators are read in order, so swapping them
    // would swap the two sizes.
    const uint64_t height = in.Be(4), width = in.Be(4);
    const unsigned depth = static_cast<unsigned>(in.Be(2)), mode = static_cast<unsigned>(in.Be(2));
    if (in.overrun()) return Truncated(error);
    if (version != 1 && version != 2) return Corrupt(error, "version " + std::to_string(version));
    // Version 2 is PSB, which widens the layer section's length to 8 bytes and each packed row's
    // length to 4.
    const bool big = version == 2;
    if (channels < 1 || channels > 56) return Corrupt(error, std::to_string(channels) + " channels");
    if (mode != kBitmap && mode != kGrey && mode != kIndexed && mode != kRgb && mode != kCmyk && mode != kDuotone) {
        *error = "PSD of colour mode " + std::to_string(mode) + " is not read (RGB, grey, CMYK, indexed, bitmap are)";
        return false;
    }
    if (depth == 32) {
        *error = "32-bit PSD is not read (1, 8 and 16 bits are)";
        return false;
    }
    // One bit goes with bitmap mode and with no other, and a palette index is always 8 bits: grey
    // at 1 bit or indexed at 16 is refused.
    if ((mode == kBitmap) != (depth == 1) || (depth != 1 && depth != 8 && depth != 16) || (mode == kIndexed && depth != 8))
        return Corrupt(error, std::to_string(depth) + "-bit colour mode " + std::to_string(mode));
    const unsigned colourChannels = mode == kRgb ? 3 : mode == kCmyk ? 4 : 1;
    if (channels < colourChannels) return Corrupt(error, std::to_string(channels) + " channels for the colour mode");
    // Only the first channel past the colour ones is used: RGB with 5 channels takes the fourth as
    // alpha and leaves the fifth unread.
    const bool alpha = channels > colourChannels && mode != kIndexed && mode != kBitmap;
    if (!AcceptDimensions(kPsdFormat, static_cast<int64_t>(width), static_cast<int64_t>(height), bytes.size(), error))
        return false;

    // The colour mode data (an indexed file's palette), the resources, the
    // layers (skipped).
    const uint64_t modeBytes = in.Be(4);
    const size_t modeStart = in.at();
    if (!in.Skip(modeBytes)) return Truncated(error);
    // The palette is 256 reds, then 256 greens, then 256 blues; this check keeps each lookup in
    // the row loop inside it.
    if (mode == kIndexed && modeBytes < 768) return Corrupt(error, "palette of " + std::to_string(modeBytes) + " bytes");
    const uint64_t resourceBytes = in.Be(4);
    const size_t resourceStart = in.at();
    if (!in.Skip(resourceBytes)) return Truncated(error);
    const uint64_t layerBytes = in.Be(big ? 8 : 4);
    if (!in.Skip(layerBytes)) return Truncated(error);
    const unsigned compression = static_cast<unsigned>(in.Be(2));
    if (in.overrun()) return Truncated(error);
    if (compression != 0 && compression != 1)
        return Corrupt(error, compression <= 3 ? "ZIP-compressed image data" : "compression " + std::to_string(compression));

    *image = Image();
    ReadResources(bytes, resourceStart, static_cast<size_t>(resourceBytes), &image->metadata);
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // Rounded up to whole bytes: 10 pixels take 2 bytes at 1 bit and 20 at 16 bits.
    const size_t rowBytes = (w * depth + 7) / 8;
    const unsigned used = colourChannels + (alpha ? 1 : 0);
    // The file holds the rows (raw) or the table of their lengths (RLE)
    // before a table of where each starts is made for them.
    const size_t countBytes = big ? 4 : 2;
    // Dividing avoids a product that could overflow. For 100 x 50 RGB at 8 bits, 14999 bytes left
    // give 149, then 2, which is under 3 and so truncated. Raw data needs only the channels used,
    // but the RLE table lists the rows of every channel.
    if (compression == 0 ? in.left() / rowBytes / h < used : in.left() / countBytes / h < channels)
        return Truncated(error);
    // Where each row of each channel starts, and its length.
    std::vector<size_t> rowAt(size_t{used} * h), rowLength(size_t{used} * h, rowBytes);
    if (compression == 0) {
        for (size_t i = 0; i < rowAt.size(); ++i) rowAt[i] = in.at() + i * rowBytes;
    } else {
        // The packed rows begin after the whole table, including the lengths of unused channels.
        // Those channels come last, so their lengths need not be read.
        size_t at = in.at() + size_t{channels} * h * countBytes;
        for (size_t i = 0; i < rowAt.size(); ++i) {
            rowLength[i] = static_cast<size_t>(in.Be(static_cast<int>(countBytes)));
            rowAt[i] = at;
            if (rowLength[i] > bytes.size() - std::min(at, bytes.size())) return Truncated(error);
            at += rowLength[i];
        }
    }
    // CMYK counts as 3 because the result is BGR; the totals 2 and 4 are what make an alpha plane.
    // The colour can stay unfilled since the loop below writes every pixel or fails.
    AllocateImage(static_cast<int32_t>(w), static_cast<int32_t>(h), (colourChannels == 1 ? 1 : 3) + (alpha ? 1 : 0),
                  image, PixelFill::Unfilled);
    CmykToBgr cmyk;
    // Must come after ReadResources, which supplies the profile.
    if (mode == kCmyk) cmyk.Prepare(image->metadata.iccProfile, true, depth == 16);
    std::vector<uint8_t> row(rowBytes);
    std::vector<uint8_t> levels(w * used);      // a row's samples at 8 bits, channel by channel
    // At most one of the two ink buffers has a size, and the loop tests for that to know whether
    // to collect inks.
    std::vector<uint16_t> inks(mode == kCmyk && depth == 16 ? w * 4 : 0);
    std::vector<uint8_t> inks8(mode == kCmyk && depth == 8 ? w * 4 : 0);
    for (size_t y = 0; y < h; ++y) {
        for (unsigned c = 0; c < used; ++c) {
            const size_t i = size_t{c} * h + y;
            const uint8_t *src = bytes.data() + rowAt[i];
            if (compression == 1) {
                if (!UnpackBits(src, rowLength[i], row.data(), rowBytes)) return Truncated(error);
                src = row.data();
            }
            uint8_t *level = levels.data() + size_t{c} * w;
            for (size_t x = 0; x < w; ++x) {
                if (depth == 1) {
                    // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
                    level[x] = (src[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
                } else if (depth == 16) {
                    const uint32_t v = (src[2 * x] << 8) | src[2 * x + 1];
                    level[x] = NearestLevel16(v);
                    // Inks keep all 16 bits for the conversion and are interleaved by pixel; c < 4
                    // keeps alpha out of them.
                    if (!inks.empty() && c < 4) inks[4 * x + c] = static_cast<uint16_t>(v);
                } else {
                    level[x] = src[x];
                    if (!inks8.empty() && c < 4) inks8[4 * x + c] = src[x];
                }
            }
        }
        uint8_t *bgr = image->bgr.data() + y * w * 3;
        if (mode == kCmyk) {
            if (depth == 16) cmyk.ConvertRow16(inks.data(), bgr, static_cast<int>(w));
            else cmyk.ConvertRow(inks8.data(), bgr, static_cast<int>(w));
        }
        for (size_t x = 0; x < w; ++x) {
            if (mode == kRgb) {
                // The levels lie in R, G, B order, one channel of w after another, so the third is
                // blue and goes first.
                bgr[3 * x] = levels[2 * w + x];
                bgr[3 * x + 1] = levels[w + x];
                bgr[3 * x + 2] = levels[x];
            } else if (mode == kIndexed) {
                const uint8_t *palette = bytes.data() + modeStart;
                const unsigned v = levels[x];
                bgr[3 * x] = palette[512 + v];
                bgr[3 * x + 1] = palette[256 + v];
                bgr[3 * x + 2] = palette[v];
            } else if (mode != kCmyk) {
                // Grey, duotone and bitmap repeat their one channel.
                bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = levels[x];
            }
        }
        // Alpha follows the colour channels in levels, already brought to 8 bits.
        if (alpha) std::memcpy(image->alpha.data() + y * w, levels.data() + size_t{colourChannels} * w, w);
    }
    return true;
}
