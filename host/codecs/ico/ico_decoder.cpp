// ICO and CUR, read here: every entry of the directory, each a frame of
// its own size (the frames are pages, canvas 0 x 0), the largest first
// (pixels, then width; equal ones in file order), so that an output of one
// image gets the largest. An entry is a PNG file, decoded by the nested
// coder the top of the codecs hands down, or a DIB: 1, 4 or 8 bits with
// its palette, 16 (5-5-5), 24 or 32 bits, bottom row first, then its 1-bit
// AND mask (1: transparent). A 32-bit entry takes its alpha from its fourth
// byte, or from the mask where every fourth byte is 0 (icons before XP).
#include <algorithm>
#include <cstring>
#include <memory>

#include "host/codecs/ico/ico_coding.h"
#include "host/codecs/ico/ico_format.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/nested_coder.h"
#include "host/codecs/shared/byte_reader.h"
#include "host/codecs/shared/image_memory.h"

namespace {

struct Entry {
    uint32_t bytes = 0, offset = 0;
};

bool Corrupt(const ImageFormatRow &row, std::string *error, const std::string &why) {
    *error = std::string("corrupt ") + row.name + " header (" + why + ")";
    return false;
}

bool Truncated(const ImageFormatRow &row, std::string *error) {
    *error = std::string("truncated ") + row.name + " data";
    return false;
}

size_t Stride(int64_t width, unsigned bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

bool DecodeDib(const ImageFormatRow &row, const std::vector<uint8_t> &file, const Entry &e, int64_t pixelsSoFar,
               Image *image, std::string *error) {
    const std::vector<uint8_t> dib(file.begin() + e.offset, file.begin() + e.offset + e.bytes);
    ByteReader in(dib);
    const uint32_t headerBytes = in.U32();
    const int32_t width = static_cast<int32_t>(in.U32());
    const int32_t doubled = static_cast<int32_t>(in.U32());
    in.U16();  // planes
    const uint16_t bits = in.U16();
    const uint32_t compression = in.U32();
    in.U32(), in.U32(), in.U32();  // image size, resolution
    const uint32_t colours = in.U32();
    if (in.overrun()) return Truncated(row, error);
    if (headerBytes < 40 || headerBytes > dib.size()) return Corrupt(row, error, "DIB header of " + std::to_string(headerBytes) + " bytes");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Corrupt(row, error, std::to_string(bits) + "-bit entry");
    if (compression != 0) return Corrupt(row, error, "compressed DIB entry");
    if (width <= 0 || doubled <= 0 || doubled % 2 != 0) return Corrupt(row, error, "entry of " + std::to_string(width) + " x " + std::to_string(doubled) + " / 2");
    const int32_t height = doubled / 2;
    if (!AcceptDimensions(row, width, height, e.bytes, error)) return false;
    if (!FrameFitsInMemory(pixelsSoFar, width, height, error)) return false;
    // The palette.
    std::vector<uint8_t> palette;
    if (bits <= 8) {
        const size_t entries = colours == 0 || colours > (1u << bits) ? (1u << bits) : colours;
        in.Seek(headerBytes);
        const uint8_t *p = in.Take(entries * 4);
        if (p == nullptr) return Truncated(row, error);
        palette.assign(p, p + entries * 4);
        palette.resize(size_t{4} << bits, 0);  // an index past the palette is black
    } else {
        in.Seek(headerBytes);
    }
    const size_t stride = Stride(width, bits), maskStride = Stride(width, 1);
    const uint8_t *colour = in.Take(stride * height);
    if (colour == nullptr) return Truncated(row, error);
    const uint8_t *mask = in.Take(maskStride * height);
    if (mask == nullptr && bits != 32) return Truncated(row, error);  // a 32-bit entry may leave its mask out
    AllocateImage(width, height, 4, image, PixelFill::Unfilled);
    bool anyAlpha = false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *src = colour + static_cast<size_t>(height - 1 - y) * stride;
        uint8_t *bgr = image->bgr.data() + static_cast<size_t>(y) * width * 3;
        uint8_t *alpha = image->alpha.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *c;
            uint8_t a = 255, packed[3];
            if (bits <= 8) {
                const unsigned perByte = 8 / bits;
                const unsigned index = (src[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1u << bits) - 1);
                c = &palette[index * 4];
            } else if (bits == 16) {
                const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
                packed[0] = static_cast<uint8_t>(((v & 31) * 255 + 15) / 31);
                packed[1] = static_cast<uint8_t>((((v >> 5) & 31) * 255 + 15) / 31);
                packed[2] = static_cast<uint8_t>((((v >> 10) & 31) * 255 + 15) / 31);
                c = packed;
            } else {
                c = src + x * (bits / 8);
                if (bits == 32) {
                    a = c[3];
                    anyAlpha |= a != 0;
                }
            }
            std::memcpy(bgr + 3 * x, c, 3);
            alpha[x] = a;
        }
    }
    // The mask gives the alpha of every entry but a 32-bit one with its own.
    if (mask != nullptr && !(bits == 32 && anyAlpha))
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *m = mask + static_cast<size_t>(height - 1 - y) * maskStride;
            uint8_t *alpha = image->alpha.data() + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) alpha[x] = (m[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        }
    auto coding = std::make_shared<IcoCoding>();
    coding->bitCount = bits;
    image->metadata.coding = coding;
    return true;
}

bool DecodePngEntry(const ImageFormatRow &row, const std::vector<uint8_t> &file, const Entry &e, int64_t pixelsSoFar,
                    Image *image, std::string *error) {
    const ImageFormatRow *nested = NestedCoder();
    if (nested == nullptr || nested->decode == nullptr) {
        *error = std::string(row.name) + " entry coded as a whole file, and no coder for it";
        return false;
    }
    const std::vector<uint8_t> png(file.begin() + e.offset, file.begin() + e.offset + e.bytes);
    // The size its header (IHDR) gives, against the frames before it, so
    // that an entry past what is held together is not decoded first.
    if (png.size() >= 24) {
        const auto big32 = [&](size_t at) {
            return (int64_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        };
        if (!FrameFitsInMemory(pixelsSoFar, big32(16), big32(20), error)) return false;
    }
    std::string why;
    if (!nested->decode(png, image, &why)) {
        *error = std::string(row.name) + " entry: " + why;
        return false;
    }
    if (!image->laterFrames.empty()) image->laterFrames.clear();  // an animated PNG's first frame
    if (!FrameFitsInMemory(pixelsSoFar, image->width, image->height, error)) return false;
    if (image->alpha.empty()) image->alpha.assign(static_cast<size_t>(image->width) * image->height, 255);
    auto coding = std::make_shared<IcoCoding>();
    coding->png = true;
    image->metadata.coding = coding;
    return true;
}

}  // namespace

bool DecodeIco(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    ByteReader in(bytes);
    in.U16();
    const uint16_t type = in.U16();
    const ImageFormatRow &row = type == 2 ? kCurFormat : kIcoFormat;
    const uint16_t count = in.U16();
    if (in.overrun()) return Truncated(row, error);
    if (count == 0) return Corrupt(row, error, "no entries");
    std::vector<Entry> entries(count);
    for (Entry &e : entries) {
        in.Take(8);  // width, height, colours, reserved, planes (hot spot), bits: the entry's own header says
        e.bytes = in.U32();
        e.offset = in.U32();
        if (in.overrun()) return Truncated(row, error);
        if (e.offset > bytes.size() || e.bytes > bytes.size() - e.offset) return Truncated(row, error);
        if (e.bytes < 8) return Corrupt(row, error, "entry of " + std::to_string(e.bytes) + " bytes");
    }
    // No two entries share bytes: each entry's pixels are bounded by its
    // own bytes, and so the file's by the file's.
    std::vector<Entry> byOffset = entries;
    std::sort(byOffset.begin(), byOffset.end(), [](const Entry &a, const Entry &b) { return a.offset < b.offset; });
    for (size_t i = 1; i < count; ++i)
        if (byOffset[i].offset - byOffset[i - 1].offset < byOffset[i - 1].bytes) return Corrupt(row, error, "entries overlap");
    std::vector<Image> frames(count);
    int64_t pixels = 0;
    for (size_t i = 0; i < count; ++i) {
        const Entry &e = entries[i];
        const bool png = std::memcmp(bytes.data() + e.offset, "\x89PNG\r\n\x1a\n", 8) == 0;
        if (!(png ? DecodePngEntry(row, bytes, e, pixels, &frames[i], error)
                  : DecodeDib(row, bytes, e, pixels, &frames[i], error)))
            return false;
        pixels += int64_t{frames[i].width} * frames[i].height;
    }
    std::stable_sort(frames.begin(), frames.end(), [](const Image &a, const Image &b) {
        const int64_t pa = int64_t{a.width} * a.height, pb = int64_t{b.width} * b.height;
        return pa != pb ? pa > pb : a.width > b.width;
    });
    *image = std::move(frames[0]);
    image->laterFrames.clear();
    for (size_t i = 1; i < count; ++i) image->laterFrames.push_back(std::move(frames[i]));
    image->animation = Animation();  // pages: canvas 0 x 0
    return true;
}
