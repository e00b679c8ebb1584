// TIFF rows that stream both ways. Read: a single-page file of a kind
// tiff_strips.h reads, through libtiff's client procedures over the
// ByteSource, a strip's row or a band of tiles at a time, its metadata
// handed over as the whole-image decoder reads it; a file of more pages,
// or of another kind, goes the whole-image way, which reads them all, and
// so does a page placed off the corner, which keeps its place there.
// Written: a single page as the whole-image encoder writes one
// (tiff_page_writer.h), in the input's compression and with its metadata,
// the rows compressed a batch of strips at a time as they come
// (tiff_strip_writer.h), its EXIF and directory written at the end, so that
// the bytes are EncodeTiff's for the same image.
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/grey_rows.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/tiff/tiff_metadata.h"
#include "host/codecs/tiff/tiff_page_writer.h"
#include "host/codecs/tiff/tiff_session.h"
#include "host/codecs/tiff/tiff_strip_writer.h"
#include "host/codecs/tiff/tiff_strips.h"

namespace {

class TiffRows : public RowDecoder {
public:
    explicit TiffRows(ByteSource &in) { file_.in = &in, file_.messages = &messages_; }

    // Null with *error empty for a file that goes the whole-image way.
    bool Open(RowLayout *layout, ImageMetadata *metadata, std::string *error) {
        tiff_ = OpenTiffReading(&file_);
        if (!tiff_) {
            // In the whole-image decoder's words, as for every refusal here.
            *error = TiffFailure(messages_, "header");
            return false;
        }
        if (TIFFNumberOfDirectories(tiff_.get()) != 1) return false;
        // A page placed off the canvas's corner keeps its place the
        // whole-image way: rows carry none.
        float x = 0, y = 0;
        if ((TIFFGetField(tiff_.get(), TIFFTAG_XPOSITION, &x) == 1 && x > 0) ||
            (TIFFGetField(tiff_.get(), TIFFTAG_YPOSITION, &y) == 1 && y > 0))
            return false;
        reader_ = TiffStripReader::Open(tiff_.get());
        if (reader_ == nullptr) return false;
        layout->width = reader_->width();
        layout->height = reader_->height();
        layout->alpha = reader_->alpha();
        ReadTiffMetadata(tiff_.get(), *file_.in, metadata);
        return true;
    }

    bool NextRow(uint8_t *bgr, uint8_t *alpha, std::string *error) override {
        if (reader_->NextRow(bgr, alpha)) return true;
        *error = TiffFailure(messages_, "data");
        return false;
    }

private:
    TiffMessages messages_;
    TiffSourceFile file_;
    TiffHandle tiff_;
    std::unique_ptr<TiffStripReader> reader_;
};

class TiffRowEncoder : public RowEncoder {
public:
    TiffRowEncoder(const RowLayout &layout, const ImageMetadata &metadata, const EncodeSettings &settings,
                   ByteSink &out)
        : layout_(layout), metadata_(metadata), settings_(settings) {
        file_.out = &out, file_.messages = &messages_;
        page_.width = layout.width, page_.height = layout.height, page_.alpha = layout.alpha;
        page_.metadata = &metadata_;
        page_.grey = WritesGrey(layout.grey, metadata, settings.metadata);
    }

    bool Open(std::string *error) {
        tiff_ = OpenTiffWriting(&file_);
        if (!tiff_ || !SetTiffPageTags(tiff_.get(), &file_, page_, settings_)) return Failed(error);
        strips_.reset(new TiffStripWriter(tiff_.get(), &file_.failed));
        return true;
    }

    bool PutRow(const uint8_t *bgr, const uint8_t *alpha, std::string *error) override {
        PackTiffRow(bgr, layout_.alpha ? alpha : nullptr, static_cast<size_t>(layout_.width), page_.grey,
                    strips_->NextRow());
        return strips_->RowDone() || Failed(error);
    }

    bool Finish(std::string *error) override {
        return (strips_->Finish() && FinishTiffPage(tiff_.get(), &file_, page_, settings_)) || Failed(error);
    }

private:
    bool Failed(std::string *error) {
        if (file_.failed) *error = "write failed";
        else *error = "cannot encode TIFF (" + (messages_.firstError.empty() ? "libtiff failed" : messages_.firstError) + ")";
        return false;
    }

    const RowLayout layout_;
    const ImageMetadata metadata_;
    const EncodeSettings settings_;
    TiffPageToWrite page_;
    TiffMessages messages_;
    TiffSinkFile file_;
    TiffHandle tiff_;
    std::unique_ptr<TiffStripWriter> strips_;
};

std::unique_ptr<RowEncoder> OpenTiffRowEncoderNow(const RowLayout &layout, const ImageMetadata &metadata,
                                                  const EncodeSettings &settings, ByteSink &out, std::string *error) {
    std::unique_ptr<TiffRowEncoder> encoder(new TiffRowEncoder(layout, metadata, settings, out));
    if (!encoder->Open(error)) return nullptr;
    return encoder;
}

}  // namespace

std::unique_ptr<RowDecoder> OpenTiffRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                         std::string *error) {
    std::unique_ptr<TiffRows> rows(new TiffRows(in));
    if (!rows->Open(layout, metadata, error)) return nullptr;
    // A header the file cannot hold goes the whole-image way, which names
    // the bound it breaks.
    std::string refusal;
    if (!AcceptStreamedDimensions(kTiffFormat, layout->width, layout->height, in.size(), &refusal))
        return nullptr;
    return rows;
}

// Where grey rows would be written grey (a grey profile), the page's
// samples wait for the rows: grey only if they all are.
std::unique_ptr<RowEncoder> OpenTiffRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                               const EncodeSettings &settings, ByteSink &out, std::string *error) {
    if (WritesGrey(true, metadata, settings.metadata))
        return PutRowsAsideWhileGrey(OpenTiffRowEncoderNow, layout, metadata, settings, out, error);
    return OpenTiffRowEncoderNow(layout, metadata, settings, out, error);
}
