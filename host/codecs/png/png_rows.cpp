// PNG rows that stream, through libspng's progressive decoding: the file is
// read from a ByteSource as libspng asks for it, and each row is converted
// as the whole-image decoder (png_decoder.cpp) converts the image, from the
// same choices in png_session.h. Interlaced files, whose rows come in seven
// passes over the whole image, go the whole-image way, as do files with a
// block over the bounds (that way reads them again without it).
//
// The metadata is the whole-image decoder's: it asks libspng once the
// image is decoded, when libspng has also read the chunks after the image
// data (ImageMagick writes its dates there). When the chunk headers show
// nothing there but the end, the metadata is read at once; otherwise a
// first pass decodes every row and throws it away, so that the metadata is
// known before the first row is handed over. That costs the decoding
// twice, not memory, and is left to ReadLateMetadata: a file that turns
// out to go the whole-image way (a small one) is then decoded only once.
#include <vector>

#include "host/codecs/png/png_format.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/png/png_chunk_list.h"
#include "host/codecs/png/png_metadata_reader.h"
#include "host/codecs/png/png_session.h"

namespace {

class PngRows : public RowDecoder {
public:
    explicit PngRows(ByteSource &in) : in_(in), context_(NewPngDecoding()) {}

    // Reads the header and the chunks before the image data. False with
    // *error empty for a file that goes the whole-image way.
    bool Open(RowLayout *layout, std::string *error) {
        if (!context_) {
            *error = "out of memory";
            return false;
        }
        spng_ctx *ctx = context_.get();
        int code = spng_set_png_stream(ctx, Read, this);
        spng_ihdr header;
        if (code == 0) code = spng_get_ihdr(ctx, &header);
        if (code != 0) {
            *error = PngHeaderError(code);
            return false;
        }
        if ((code = ReadPngChunksBeforeImage(ctx)) != 0) {
            if (code != SPNG_ECHUNK_LIMITS) *error = PngDecodeError(code);
            return false;
        }
        if (header.interlace_method != SPNG_INTERLACE_NONE) return false;
        if (!AcceptStreamedDimensions(kPngFormat, header.width, header.height, in_.size(), error)) return false;
        output_ = ChoosePngOutput(ctx, header);
        width_ = header.width;
        row_.resize(static_cast<size_t>(header.width) * output_.bytesPerPixel());
        layout->width = static_cast<int32_t>(header.width);
        layout->height = static_cast<int32_t>(header.height);
        layout->alpha = output_.alpha;
        return true;
    }

    // After Open and whatever is asked about the chunks before the image.
    bool Begin(std::string *error) {
        const int code = spng_decode_image(context_.get(), nullptr, 0, output_.format,
                                           SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        if (code != 0) *error = PngDecodeError(code);
        begun_ = code == 0;
        return begun_;
    }

    spng_ctx *context() { return context_.get(); }

    // Set by the opener when the metadata waits for a pass of its own.
    void LeaveMetadataLate() { late_ = true; }

    bool ReadLateMetadata(ImageMetadata *metadata, std::string *error) override;

    bool NextRow(uint8_t *bgr, uint8_t *alpha, std::string *error) override {
        if (!begun_ && !Begin(error)) return false;
        // The last row comes with SPNG_EOI.
        const int code = spng_decode_row(context_.get(), row_.data(), row_.size());
        if (code != 0 && (code != SPNG_EOI || ended_)) {
            *error = code == SPNG_EOI ? std::string("no more PNG rows") : PngDecodeError(code);
            return false;
        }
        ended_ = code == SPNG_EOI;
        if (output_.wide)
            Rgba16ToBgr(reinterpret_cast<const uint16_t *>(row_.data()), width_, bgr, alpha);
        else if (output_.alpha)
            RgbaToBgr(row_.data(), width_, bgr, alpha);
        else
            RgbToBgr(row_.data(), width_, bgr);
        return true;
    }

private:
    // libspng asks for exactly `n` bytes, and takes fewer as the end of the file.
    static int Read(spng_ctx *, void *user, void *into, size_t n) {
        auto *rows = static_cast<PngRows *>(user);
        auto *to = static_cast<uint8_t *>(into);
        while (n > 0) {
            const int64_t got = rows->in_.ReadAt(rows->position_, to, n);
            if (got < 0) return SPNG_IO_ERROR;
            if (got == 0) return SPNG_IO_EOF;
            rows->position_ += static_cast<uint64_t>(got);
            to += got;
            n -= static_cast<size_t>(got);
        }
        return 0;
    }

    ByteSource &in_;
    uint64_t position_ = 0;
    SpngContext context_;
    PngOutput output_;
    size_t width_ = 0;
    std::vector<uint8_t> row_;  // as libspng gives it
    bool ended_ = false;
    bool begun_ = false;
    bool late_ = false;
};

// The metadata as the whole-image decoder has it once every row is read:
// a pass of its own through the rows.
bool ReadMetadataAfterRows(ByteSource &in, ImageMetadata *metadata, std::string *error) {
    PngRows pass(in);
    RowLayout layout;
    if (!pass.Open(&layout, error) || !pass.Begin(error)) return false;
    std::vector<uint8_t> bgr(static_cast<size_t>(layout.width) * 3), alpha(static_cast<size_t>(layout.width));
    for (int32_t y = 0; y < layout.height; ++y)
        if (!pass.NextRow(bgr.data(), layout.alpha ? alpha.data() : nullptr, error)) return false;
    ReadPngMetadata(pass.context(), in, metadata);
    return true;
}

bool PngRows::ReadLateMetadata(ImageMetadata *metadata, std::string *error) {
    if (!late_) return true;
    late_ = false;
    return ReadMetadataAfterRows(in_, metadata, error) && Begin(error);
}

}  // namespace

std::unique_ptr<RowDecoder> OpenPngRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                        std::string *error) {
    std::unique_ptr<PngRows> rows(new PngRows(in));
    if (!rows->Open(layout, error)) return nullptr;
    if (!OnlyTheEndFollowsImageData(in)) {
        rows->LeaveMetadataLate();
        return rows;
    }
    ReadPngMetadata(rows->context(), in, metadata);
    if (!rows->Begin(error)) return nullptr;
    return rows;
}
