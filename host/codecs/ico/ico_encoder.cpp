// ICO, written here: every frame an entry at its own size, 256 x 256 at
// most. An entry read PNG-coded is PNG-coded again, through the nested
// coder the top of the codecs hands down; every other one is a 32-bit DIB
// (blue, green, red, alpha, bottom row first) with its AND mask (1 where
// the alpha is 0), whatever depth it had: after the filter an entry's
// colours may no longer fit its palette.
#include <cstring>

#include "host/codecs/ico/ico_coding.h"
#include "host/codecs/ico/ico_format.h"
#include "host/codecs/model/nested_coder.h"

namespace {

void Put16(std::vector<uint8_t> *out, unsigned v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> *out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutDib(const Image &frame, std::vector<uint8_t> *out) {
    const size_t width = frame.width, height = frame.height;
    const size_t maskStride = (width + 31) / 32 * 4;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height * 2));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(width * height * 4 + maskStride * height));
    Put32(out, 0), Put32(out, 0), Put32(out, 0), Put32(out, 0);
    const bool alpha = !frame.alpha.empty();
    for (size_t y = height; y-- > 0;)
        for (size_t x = 0; x < width; ++x) {
            const uint8_t *p = frame.bgr.data() + (y * width + x) * 3;
            out->insert(out->end(), {p[0], p[1], p[2], alpha ? frame.alpha[y * width + x] : uint8_t{255}});
        }
    for (size_t y = height; y-- > 0;) {
        std::vector<uint8_t> row(maskStride, 0);
        for (size_t x = 0; x < width && alpha; ++x)
            if (frame.alpha[y * width + x] == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out->insert(out->end(), row.begin(), row.end());
    }
}

}  // namespace

bool EncodeIco(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const size_t count = image.frameCount();
    if (count > 65535) {
        *error = "too many frames for an ICO (65535 at most)";
        return false;
    }
    std::vector<std::vector<uint8_t>> entries(count);
    for (size_t i = 0; i < count; ++i) {
        const Image &frame = i == 0 ? image : image.laterFrames[i - 1];
        if (frame.width > 256 || frame.height > 256) {
            *error = "frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                     " pixels: an ICO entry is 256 x 256 at most";
            return false;
        }
        const IcoCoding *coding = CodingOf<IcoCoding>(frame.metadata);
        if (coding != nullptr && coding->png) {
            const ImageFormatRow *nested = NestedCoder();
            std::string why;
            if (nested == nullptr || nested->encode == nullptr) {
                *error = "an ICO entry coded as a whole file, and no coder for it";
                return false;
            }
            Image alone = frame;
            alone.laterFrames.clear();
            alone.animation = Animation();
            if (!nested->encode(alone, settings, &entries[i], &why)) {
                *error = "ICO entry: " + why;
                return false;
            }
        } else {
            PutDib(frame, &entries[i]);
        }
    }
    out->clear();
    Put16(out, 0), Put16(out, 1), Put16(out, static_cast<unsigned>(count));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * count);
    for (size_t i = 0; i < count; ++i) {
        const Image &frame = i == 0 ? image : image.laterFrames[i - 1];
        out->push_back(static_cast<uint8_t>(frame.width & 0xFF));  // 256 as 0
        out->push_back(static_cast<uint8_t>(frame.height & 0xFF));
        out->insert(out->end(), {0, 0});  // no palette
        Put16(out, 1), Put16(out, 32);
        Put32(out, static_cast<uint32_t>(entries[i].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(entries[i].size());
    }
    for (const auto &entry : entries) out->insert(out->end(), entry.begin(), entry.end());
    return true;
}
