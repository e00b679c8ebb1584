// PNG rows that stream out, to the bytes EncodePng writes for the same
// image. EncodePng's layout comes from every pixel (grey when all are and
// the profile allows it, alpha when any is not opaque), and the header and
// the metadata before the
// image data depend on it, so rows are put aside in a scratch file until
// the layout can no longer change: the first pixel of colour, and the first
// that is not opaque (or none, when the input has no alpha), settle it.
// Then the header and metadata are written, the rows put aside are read
// back, and the rest stream straight through. A colour photo settles on its
// first row; a grey or opaque image is put aside whole, on disk, and
// written at the end.
//
// Rows are put aside as narrow as they are known to be: grey samples alone
// until the first pixel of colour, and no alpha until the first that is not
// opaque, so a grey image costs a byte a pixel of disk.
#include <algorithm>
#include <vector>

#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/png/png_format.h"
#include "host/codecs/png/png_image_data.h"

namespace {

bool RowIsGrey(const uint8_t *bgr, size_t width) {
    for (size_t x = 0; x < width; ++x, bgr += 3)
        if (bgr[0] != bgr[1] || bgr[0] != bgr[2]) return false;
    return true;
}

bool RowIsOpaque(const uint8_t *alpha, size_t width) {
    return std::all_of(alpha, alpha + width, [](uint8_t a) { return a == 255; });
}

class PngRowEncoder : public RowEncoder {
public:
    PngRowEncoder(const RowLayout &layout, const ImageMetadata &metadata, const EncodeSettings &settings,
                  ByteSink &out)
        : width_(static_cast<size_t>(layout.width)),
          height_(static_cast<size_t>(layout.height)),
          inputAlpha_(layout.alpha),
          metadata_(metadata),
          settings_(settings),
          out_(out),
          bgr_(width_ * 3),
          alpha_(width_, 255),
          packed_(width_ * 4) {
        // Grey while the rows are, where the profile lets the output be grey.
        layout_.grey = WritesGrey(true, metadata, settings.metadata);
        if (!layout_.grey) firstColourRow_ = 0;
    }

    bool Open(std::string *error) {
        scratch_ = out_.NewScratch(error);
        if (scratch_ == nullptr) *error = "cannot make a scratch file: " + *error;
        return scratch_ != nullptr;
    }

    bool PutRow(const uint8_t *bgr, const uint8_t *alpha, std::string *error) override {
        if (!inputAlpha_) alpha = nullptr;
        if (writer_ == nullptr) {
            Learn(bgr, alpha);
            if (!Settled()) return PutAside(bgr, alpha, error);
            if (!Start(error) || !WriteRowsPutAside(error)) return false;
        }
        ++row_;
        return Write(bgr, alpha, error);
    }

    bool Finish(std::string *error) override {
        if (writer_ == nullptr && (!Start(error) || !WriteRowsPutAside(error))) return false;
        return writer_->Finish(error);
    }

private:
    void Learn(const uint8_t *bgr, const uint8_t *alpha) {
        if (layout_.grey && !RowIsGrey(bgr, width_)) {
            layout_.grey = false;
            firstColourRow_ = row_;
        }
        if (!layout_.alpha && alpha != nullptr && !RowIsOpaque(alpha, width_)) {
            layout_.alpha = true;
            firstAlphaRow_ = row_;
        }
    }

    bool Settled() const { return !layout_.grey && (layout_.alpha || !inputAlpha_); }

    // The row as narrow as the rows so far allow.
    bool PutAside(const uint8_t *bgr, const uint8_t *alpha, std::string *error) {
        std::vector<uint8_t> &row = packed_;
        size_t n = 0;
        if (layout_.grey) {
            for (size_t x = 0; x < width_; ++x) row[n++] = bgr[x * 3];
        } else {
            std::copy_n(bgr, width_ * 3, row.begin());
            n = width_ * 3;
        }
        if (layout_.alpha) {
            std::copy_n(alpha, width_, row.begin() + n);
            n += width_;
        }
        ++row_;
        if (!scratch_->Append(row.data(), n)) return WriteFailed(error);
        return true;
    }

    bool Start(std::string *error) {
        std::vector<uint8_t> head;
        PutPngHead(static_cast<int32_t>(width_), static_cast<int32_t>(height_), layout_, metadata_, settings_, &head);
        if (!out_.Write(head.data(), head.size())) return WriteFailed(error);
        writer_.reset(new PngImageDataWriter(width_, height_, layout_, out_));
        return true;
    }

    // Each row put aside, widened again as it came.
    bool WriteRowsPutAside(std::string *error) {
        uint64_t at = 0;
        std::vector<uint8_t> held(width_ * 4);
        for (size_t y = 0; y < row_; ++y) {
            const bool colour = y >= firstColourRow_, withAlpha = y >= firstAlphaRow_;
            const size_t n = width_ * ((colour ? 3 : 1) + (withAlpha ? 1 : 0));
            if (!scratch_->ReadBack(at, held.data(), n)) {
                *error = "cannot read the scratch file back";
                return false;
            }
            at += n;
            const uint8_t *bgr = held.data();
            if (!colour) {
                for (size_t x = 0; x < width_; ++x) std::fill_n(bgr_.begin() + x * 3, 3, held[x]);
                bgr = bgr_.data();
            }
            const uint8_t *alpha = withAlpha ? held.data() + n - width_ : alpha_.data();
            if (!Write(bgr, inputAlpha_ ? alpha : nullptr, error)) return false;
        }
        scratch_.reset();
        return true;
    }

    bool Write(const uint8_t *bgr, const uint8_t *alpha, std::string *error) {
        PackPngRow(bgr, alpha, width_, layout_, packed_.data());
        return writer_->PutRow(packed_.data(), error);
    }

    static bool WriteFailed(std::string *error) {
        *error = "write failed";
        return false;
    }

    const size_t width_, height_;
    const bool inputAlpha_;
    const ImageMetadata metadata_;
    const EncodeSettings settings_;
    ByteSink &out_;
    PngLayout layout_;  // as far as the rows so far tell
    size_t row_ = 0;    // rows taken
    size_t firstColourRow_ = SIZE_MAX, firstAlphaRow_ = SIZE_MAX;
    std::unique_ptr<ScratchBytes> scratch_;
    std::unique_ptr<PngImageDataWriter> writer_;
    std::vector<uint8_t> bgr_, alpha_, packed_;
};

}  // namespace

std::unique_ptr<RowEncoder> OpenPngRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                              const EncodeSettings &settings, ByteSink &out, std::string *error) {
    std::unique_ptr<PngRowEncoder> encoder(new PngRowEncoder(layout, metadata, settings, out));
    if (!encoder->Open(error)) return nullptr;
    return encoder;
}
