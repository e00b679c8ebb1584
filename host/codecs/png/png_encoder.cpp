// PNG writing of a whole image, as png_image_data.h writes it, in the
// smallest lossless layout the pixels allow.
#include <algorithm>

#include "host/codecs/png/png_format.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/png/png_image_data.h"

namespace {

// The smallest lossless layout, as ImageMagick picks it: grey when every
// pixel is (unless the profile written is RGB: WritesGrey), alpha only when
// some pixel is not opaque.
PngLayout ChooseLayout(const Image &image, const EncodeSettings &settings) {
    PngLayout layout;
    layout.grey = WritesGrey(image, settings.metadata);
    layout.alpha = std::any_of(image.alpha.begin(), image.alpha.end(), [](uint8_t a) { return a != 255; });
    return layout;
}

class AppendingSink : public ByteSink {
public:
    explicit AppendingSink(std::vector<uint8_t> &out) : out_(out) {}
    bool Write(const uint8_t *bytes, size_t n) override {
        out_.insert(out_.end(), bytes, bytes + n);
        return true;
    }
    bool WriteAt(uint64_t, const uint8_t *, size_t) override { return false; }

private:
    std::vector<uint8_t> &out_;
};

}  // namespace

bool EncodePng(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const PngLayout layout = ChooseLayout(image, settings);
    const size_t width = static_cast<size_t>(image.width);
    out->clear();
    PutPngHead(image.width, image.height, layout, image.metadata, settings, out);
    AppendingSink sink(*out);
    PngImageDataWriter writer(width, static_cast<size_t>(image.height), layout, sink);
    std::vector<uint8_t> packed(width * layout.channels());
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        const uint8_t *alpha = image.alpha.empty() ? nullptr : image.alpha.data() + y * width;
        PackPngRow(image.bgr.data() + y * width * 3, alpha, width, layout, packed.data());
        if (!writer.PutRow(packed.data(), error)) return false;
    }
    return writer.Finish(error);
}
