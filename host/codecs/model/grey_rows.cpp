/*
 * Puts off the choice between a grey and a colour encoder until the rows themselves decide it.
 * Start makes the scratch, PutRow fills it while encoder_ is null, and Open, reached from PutRow
 * or Finish, creates the encoder and replays the scratch into it. Once encoder_ is set, later rows
 * pass straight through.
 */
#include "host/codecs/model/grey_rows.h"

#include <algorithm>
#include <vector>

namespace {

bool RowIsGrey(const uint8_t *bgr, size_t width) {
    for (size_t x = 0; x < width; ++x, bgr += 3)
        if (bgr[0] != bgr[1] || bgr[0] != bgr[2]) return false;
    return true;
}

class GreyRowsPutAside : public RowEncoder {
public:
    GreyRowsPutAside(RowEncoderOpener open, const RowLayout &layout, const ImageMetadata &metadata,
                     const EncodeSettings &settings, ByteSink &out)
        : open_(open),
          layout_(layout),
          metadata_(metadata),
          settings_(settings),
          out_(out),
          width_(static_cast<size_t>(layout.width)),
          held_(width_ * 2),
          bgr_(width_ * 3) {}

    // Has to succeed before the first PutRow, since PutAside writes through scratch_.
    bool Start(std::string *error) {
        scratch_ = out_.NewScratch(error);
        if (scratch_ == nullptr) *error = "cannot make a scratch file: " + *error;
        return scratch_ != nullptr;
    }

    bool PutRow(const uint8_t *bgr, const uint8_t *alpha, std::string *error) override {
        // Alpha is dropped when the layout has none, to match RowBytes, which then counts one byte
        // a pixel.
        if (!layout_.alpha) alpha = nullptr;
        if (encoder_ == nullptr) {
            if (RowIsGrey(bgr, width_)) return PutAside(bgr, alpha, error);
            // Open replays the grey rows first, so this row, passed on below, keeps its place in
            // the image.
            if (!Open(false, error)) return false;
        }
        return encoder_->PutRow(bgr, alpha, error);
    }

    bool Finish(std::string *error) override {
        // No colour was met. With no rows at all, rows_ is 0 and the grey encoder opens with
        // nothing to replay.
        if (encoder_ == nullptr && !Open(true, error)) return false;
        return encoder_->Finish(error);
    }

private:
    bool PutAside(const uint8_t *bgr, const uint8_t *alpha, std::string *error) {
        for (size_t x = 0; x < width_; ++x) held_[x] = bgr[x * 3];
        // Alpha follows the grey bytes: at width 4, bytes 0 to 3 are grey and 4 to 7 alpha, so a
        // row takes 8 bytes and row 3 starts at byte 24.
        if (alpha != nullptr) std::copy_n(alpha, width_, held_.begin() + width_);
        if (!scratch_->Append(held_.data(), RowBytes())) {
            *error = "write failed";
            return false;
        }
        ++rows_;
        return true;
    }

    size_t RowBytes() const { return width_ * (layout_.alpha ? 2 : 1); }

    // The format's encoder, for grey rows or colour ones, given every row
    // put aside.
    bool Open(bool grey, std::string *error) {
        RowLayout layout = layout_;
        layout.grey = grey;
        encoder_ = open_(layout, metadata_, settings_, out_, error);
        if (encoder_ == nullptr) return false;
        uint64_t at = 0;
        const size_t n = RowBytes();
        // held_ can serve as the read buffer here because its last row is already in the scratch.
        for (size_t y = 0; y < rows_; ++y, at += n) {
            if (!scratch_->ReadBack(at, held_.data(), n)) {
                *error = "cannot read the scratch file back";
                return false;
            }
            // The encoder takes three bytes a pixel even when opened for grey, so each grey byte
            // is tripled.
            for (size_t x = 0; x < width_; ++x) std::fill_n(bgr_.begin() + x * 3, 3, held_[x]);
            if (!encoder_->PutRow(bgr_.data(), layout_.alpha ? held_.data() + width_ : nullptr, error)) return false;
        }
        scratch_.reset();
        return true;
    }

    const RowEncoderOpener open_;
    const RowLayout layout_;
    const ImageMetadata metadata_;
    const EncodeSettings settings_;
    ByteSink &out_;
    // Declared ahead of held_ and bgr_, whose sizes are computed from it during construction.
    const size_t width_;
    size_t rows_ = 0;  // put aside
    std::unique_ptr<ScratchBytes> scratch_;
    std::unique_ptr<RowEncoder> encoder_;
    std::vector<uint8_t> held_, bgr_;
};

}  // namespace

std::unique_ptr<RowEncoder> PutRowsAsideWhileGrey(RowEncoderOpener open, const RowLayout &layout,
                                                  const ImageMetadata &metadata, const EncodeSettings &settings,
                                                  ByteSink &out, std::string *error) {
    std::unique_ptr<GreyRowsPutAside> encoder(new GreyRowsPutAside(open, layout, metadata, settings, out));
    if (!encoder->Start(error)) return nullptr;
    return encoder;
}
