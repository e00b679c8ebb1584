#include "host/batch/streamed_file.h"

#include "host/codecs/model/collected_rows.h"
#include "host/codecs/model/image_limits.h"

namespace {

// Enough of the start of a file for every signature in the format table.
constexpr size_t kHeadBytes = 64;

}  // namespace

StreamedFile::~StreamedFile() {
    decoded_.Stop();
    toEncode_.Stop();
    // The stages' tasks, the last members, are waited for as they go, before
    // the queues and rows they use.
}

bool StreamedFile::Open(const std::string &input, const ImageFormatRow &output, int64_t streamAbovePixels,
                        std::string *error) {
    if (!file_.Open(input, error)) {
        *error = "cannot read: " + *error;
        return false;
    }
    std::vector<uint8_t> head(kHeadBytes);
    const int64_t got = file_.ReadAt(0, head.data(), head.size());
    if (got < 0) {
        *error = "cannot read: " + FileErrorText(GetLastError());
        return false;
    }
    head.resize(static_cast<size_t>(got));
    inputFormat_ = SniffFormat(head, input);
    outputFormat_ = &output;
    if (inputFormat_ == nullptr || inputFormat_->decodeRows == nullptr) return false;
    decoder_ = inputFormat_->decodeRows(file_, &layout_, &metadata_, error);
    if (decoder_ == nullptr) return false;
    if (int64_t{layout_.width} * layout_.height <= streamAbovePixels) {
        decoder_.reset();
        return false;
    }
    // An output that does not stream holds the result whole.
    if (!AcceptStreamedDimensions(*inputFormat_, layout_.width, layout_.height, file_.size(), error) ||
        (output.encodeRows == nullptr && !FitsInMemory(layout_.width, layout_.height, error)))
        return false;
    // Only now that the file streams: the metadata may cost a pass through it.
    if (decoder_->ReadLateMetadata(&metadata_, error)) return true;
    decoder_.reset();
    return false;
}

bool StreamedFile::Start(const std::string &target, const EncodeSettings &settings, bool replace,
                         std::string *error) {
    if (!output_.Open(target, replace, error)) return false;
    encoder_ = outputFormat_->encodeRows != nullptr
                   ? outputFormat_->encodeRows(layout_, metadata_, settings, output_, error)
                   : CollectRows(outputFormat_->encode, layout_, metadata_, settings, output_, error);
    if (encoder_ == nullptr) return false;
    rows_.reset(new StreamedRows(layout_, decoded_, toEncode_, [this](std::string *e) { return Reopen(e); }));
    // Tasks beside the parts' threads: the two stages wait on each other
    // through their queues, so neither may wait for a thread to come free.
    if (!decoding_.Start([this] { Decode(); })) {
        *error = "cannot start a thread to decode on";
        return false;
    }
    if (!encoding_.Start([this] { Encode(); })) {
        decoded_.Stop();
        decoding_.Wait();
        *error = "cannot start a thread to encode on";
        return false;
    }
    return true;
}

void StreamedFile::Decode() {
    const size_t width = static_cast<size_t>(layout_.width);
    std::string error;
    if (decoder_->DecodesInBands()) {
        int32_t row = 0;
        const RowDecoder::Band band = [&](const uint8_t *bgr, size_t stride, int32_t rows) {
            for (int32_t r = 0; r < rows; ++r, ++row) {
                QueuedRow next;
                next.index = row;
                next.bgr = spare_.Take();
                next.bgr.assign(bgr + static_cast<size_t>(r) * stride, bgr + static_cast<size_t>(r) * stride + width * 3);
                if (!decoded_.Put(std::move(next))) return false;
            }
            return decoded_.Flush();
        };
        if (!decoder_->DecodeInBands(band, &error) && error.empty()) return;  // the plug-in's side wants no more
        decoded_.Close(error);
        return;
    }
    for (int32_t row = 0; row < layout_.height; ++row) {
        QueuedRow next;
        next.index = row;
        next.bgr = spare_.Take();
        next.bgr.resize(width * 3);
        next.alpha.resize(layout_.alpha ? width : 0);
        if (!decoder_->NextRow(next.bgr.data(), layout_.alpha ? next.alpha.data() : nullptr, &error)) break;
        if (!decoded_.Put(std::move(next))) return;  // the plug-in's side wants no more
    }
    decoded_.Close(error);
}

namespace {

// The rows handed to the encoder, taken from its queue as it asks.
class QueuedSupply : public RowSupply {
public:
    QueuedSupply(RowQueue &queue, SpareRows &spare, bool alpha, int32_t *taken)
        : queue_(queue), spare_(spare), alpha_(alpha), taken_(*taken) {}
    bool Next(const uint8_t **bgr, const uint8_t **alpha) override {
        std::string error;
        spare_.Give(&row_.bgr);
        if (!queue_.Take(&row_, &error)) return false;
        ++taken_;
        *bgr = row_.bgr.data();
        *alpha = alpha_ ? row_.alpha.data() : nullptr;
        return true;
    }

private:
    RowQueue &queue_;
    SpareRows &spare_;
    const bool alpha_;
    int32_t &taken_;
    QueuedRow row_;
};

}  // namespace

void StreamedFile::Encode() {
    QueuedSupply supply(toEncode_, spare_, layout_.alpha, &rowsEncoded_);
    if (!encoder_->PutRowsFrom(supply, &encodeError_)) {
        toEncode_.Stop();
        return;
    }
    if (toEncode_.stopped() || rowsEncoded_ != layout_.height) return;
    encoder_->Finish(&encodeError_);
}

std::unique_ptr<RowDecoder> StreamedFile::Reopen(std::string *error) {
    // The decoding thread reads the same file: it has been told to stop,
    // and ends before the file is read again from the start.
    decoding_.Wait();
    RowLayout layout;
    ImageMetadata metadata;
    std::unique_ptr<RowDecoder> decoder = inputFormat_->decodeRows(file_, &layout, &metadata, error);
    if (decoder == nullptr && error->empty()) *error = "the file cannot be read again from the start";
    return decoder;
}

int32_t StreamedFile::FinishRows(std::string *inputError) {
    const int32_t handedOn = rows_->Finish();
    *inputError = rows_->inputError();
    if (!inputError->empty() || handedOn != layout_.height) toEncode_.Stop();
    decoding_.Wait();
    return handedOn;
}

bool StreamedFile::Commit(std::string *error) {
    encoding_.Wait();
    if (!encodeError_.empty()) {
        *error = encodeError_;
        return false;
    }
    if (rowsEncoded_ != layout_.height) {
        *error = "the encoder stopped early";
        return false;
    }
    if (!output_.Commit(error)) {
        *error = "cannot write: " + *error;
        return false;
    }
    return true;
}
