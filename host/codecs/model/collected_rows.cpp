/*
 * Gathers rows into a whole image and hands it to a whole-image encoder once the last row is in.
 * The caller puts the rows in order, at most as many as the layout's height, then calls Finish
 * once; nothing reaches the sink before that.
 */
#include "host/codecs/model/collected_rows.h"

#include <cstring>

#include "host/codecs/model/image_limits.h"

namespace {

class CollectingEncoder : public RowEncoder {
public:
    CollectingEncoder(ImageEncoder encode, const RowLayout &layout, const ImageMetadata &metadata,
                      const EncodeSettings &settings, ByteSink &out)
        : encode_(encode), settings_(settings), out_(out) {
        image_.width = layout.width;
        image_.height = layout.height;
        image_.metadata = metadata;
        const size_t pixels = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
        image_.bgr.assign(pixels * 3, 0);
        if (layout.alpha) image_.alpha.resize(pixels);
    }

    bool PutRow(const uint8_t *bgr, const uint8_t *alpha, std::string *) override {
        const size_t width = static_cast<size_t>(image_.width);
        std::memcpy(image_.bgr.data() + row_ * width * 3, bgr, width * 3);
        // Alpha is copied only if the layout announced it; a row given without it keeps the zeros
        // from resize.
        if (alpha != nullptr && !image_.alpha.empty()) std::memcpy(image_.alpha.data() + row_ * width, alpha, width);
        ++row_;
        return true;
    }

    bool Finish(std::string *error) override {
        std::vector<uint8_t> bytes;
        if (!encode_(image_, settings_, &bytes, error)) return false;
        // The encoder is done with the pixels, so they are dropped before the write and not held
        // beside the encoded bytes.
        image_ = Image();
        if (!out_.Write(bytes.data(), bytes.size())) {
            *error = "write failed";
            return false;
        }
        return true;
    }

private:
    ImageEncoder encode_;
    EncodeSettings settings_;
    ByteSink &out_;
    Image image_;
    size_t row_ = 0;
};

}  // namespace

std::unique_ptr<RowEncoder> CollectRows(ImageEncoder encode, const RowLayout &layout, const ImageMetadata &metadata,
                                        const EncodeSettings &settings, ByteSink &out, std::string *error) {
    // This comes first because the constructor allocates three bytes a pixel, and a fourth with
    // alpha.
    if (!FitsInMemory(layout.width, layout.height, error)) return nullptr;
    return std::unique_ptr<RowEncoder>(new CollectingEncoder(encode, layout, metadata, settings, out));
}
