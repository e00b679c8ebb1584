// BMP, read and written here: 1, 2, 4, 8, 16, 24 and 32 bits a pixel,
// RLE4 and RLE8, bit fields with or without alpha, bottom-up and top-down
// rows, and the OS/2 header; the resolution, and the ICC profile that a
// version-5 header embeds. Colours from bit fields are widened to 8 bits
// as ImageMagick widens them, so that both read the same pixels. The
// headers, palette and rows are read and laid out by bmp_layout.h, which
// the row codecs (bmp_rows.cpp) share.
#include "host/codecs/bmp/bmp_layout.h"
#include "host/codecs/shared/byte_reader.h"
#include "host/codecs/bmp/bmp_format.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/shared/image_memory.h"

namespace {

bool DecodeUncompressed(const std::vector<uint8_t> &bytes, const BmpHeader &h, const std::vector<BmpBgr> &palette,
                        Image *image, std::string *error) {
    if (!BmpPixelsFit(h, bytes.size())) return BmpTruncated(error);
    const BmpRowConverter converter(h, palette);
    const bool hasAlpha = !image->alpha.empty();
    const size_t width = static_cast<size_t>(h.width);
    for (int64_t r = 0; r < h.height; ++r) {
        const size_t y = static_cast<size_t>(h.flipRow(r));
        converter.Convert(bytes.data() + h.pixelOffset + r * h.stride(), image->bgr.data() + y * width * 3,
                          hasAlpha ? image->alpha.data() + y * width : nullptr);
    }
    return true;
}

// RLE8 and RLE4: runs and literal stretches of palette indices, with
// escapes for the end of a row, the end of the image and a jump. Pixels the
// data never reaches keep index 0.
bool DecodeRunLengths(const std::vector<uint8_t> &bytes, const BmpHeader &h, const std::vector<BmpBgr> &palette,
                      Image *image, std::string *error) {
    if (h.pixelOffset >= bytes.size()) return BmpTruncated(error);
    const int64_t width = h.width, height = h.height;
    const bool four = h.compression == kBmpRle4;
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
    if (!ended && r < height) return BmpTruncated(error);
    for (int64_t fileRow = 0; fileRow < height; ++fileRow) {
        uint8_t *out = image->bgr.data() + h.flipRow(fileRow) * width * 3;
        const uint8_t *row = indices.data() + fileRow * width;
        for (int64_t i = 0; i < width; ++i, out += 3) PutBmpIndex(palette, row[i], out);
    }
    return true;
}

// The density, and the embedded profile when it lies within the file.
void ReadMetadata(const std::vector<uint8_t> &bytes, const BmpHeader &h, ImageMetadata *metadata) {
    ReadBmpResolution(h, metadata);
    uint64_t at = 0;
    if (!BmpProfilePlace(h, bytes.size(), &at)) return;
    metadata->iccProfile.assign(bytes.begin() + static_cast<size_t>(at),
                                bytes.begin() + static_cast<size_t>(at + h.profileSize));
    TrimBmpProfilePadding(&metadata->iccProfile);
}

}  // namespace

bool DecodeBmp(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    BmpHeader h;
    if (!ReadBmpHeader(bytes, &h, error)) return false;
    if (!AcceptDimensions(kBmpFormat, h.width, h.height, bytes.size(), error)) return false;
    std::vector<BmpBgr> palette;
    if (!ReadBmpPalette(bytes, &h, &palette, error)) return false;
    AllocateImage(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), h.alpha() ? 4 : 3, image);
    ReadMetadata(bytes, h, &image->metadata);
    if (h.runLengths()) return DecodeRunLengths(bytes, h, palette, image, error);
    return DecodeUncompressed(bytes, h, palette, image, error);
}

bool EncodeBmp(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    BmpFilePlan plan;
    if (!PlanBmpFile(image.width, image.height, !image.alpha.empty(), image.metadata, settings, &plan, error))
        return false;
    out->clear();
    out->reserve(static_cast<size_t>(plan.fileSize));
    PutBmpHeaders(plan, image.metadata, settings, out);
    out->resize(static_cast<size_t>(plan.pixelOffset() + plan.dataSize));
    const size_t width = static_cast<size_t>(image.width);
    for (int32_t y = 0; y < image.height; ++y) {
        const size_t row = static_cast<size_t>(y);
        PackBmpRow(plan, image.bgr.data() + row * width * 3, plan.alpha ? image.alpha.data() + row * width : nullptr,
                   out->data() + plan.rowOffset(y));
    }
    if (plan.profile) out->insert(out->end(), plan.profile->begin(), plan.profile->end());
    return true;
}
