#include "host/batch/streamed_rows.h"

#include "host/codecs/model/image_limits.h"

namespace {

// Rows kept at hand, decoded or written and not yet gone to the encoder:
// this many bytes of them, and never fewer than this many rows.
constexpr size_t kHeldBytes = size_t{16} << 20;
constexpr size_t kLeastHeldRows = 4;

}  // namespace

StreamedRows::StreamedRows(const RowLayout &layout, RowQueue &decoded, RowQueue &toEncode, Reopen reopen)
    : layout_(layout), decoded_(decoded), toEncode_(toEncode), reopen_(std::move(reopen)) {}

const uint8_t *StreamedRows::RowToRead(int32_t row) { return Row(row); }

uint8_t *StreamedRows::RowToWrite(int32_t row) { return Row(row); }

void StreamedRows::WroteRow(int32_t row) {
    if (whole_ != nullptr) {
        whole_->written[static_cast<size_t>(row)] = true;
        return;
    }
    auto held = held_.find(row);
    if (held != held_.end()) held->second.written = true;
}

// The row in memory, decoding up to it or going whole as it takes.
uint8_t *StreamedRows::Row(int32_t row) {
    if (!inputError_.empty()) return nullptr;
    if (row < nextHandedOn_) {
        // What the plug-in wrote there has gone to the encoder, and what it
        // would read back is no longer at hand.
        inputError_ = "the plug-in came back to row " + std::to_string(row) +
                      " after it had been written out, which a streamed image cannot give again; no output written";
        return nullptr;
    }
    if (whole_ == nullptr) {
        auto held = held_.find(row);
        if (held != held_.end()) return held->second.bgr.data();
        if (!DecodeUpTo(row) || !inputError_.empty()) return nullptr;
        if (whole_ == nullptr) return held_[row].bgr.data();
    }
    return whole_->bgr.data() + static_cast<size_t>(row) * rowBytes();
}

bool StreamedRows::DecodeUpTo(int32_t row) {
    while (nextDecoded_ <= row) {
        QueuedRow next;
        std::string error;
        if (!decoded_.Take(&next, &error)) {
            inputError_ = error.empty() ? "the decoder stopped early" : error;
            return false;
        }
        HeldRow &held = held_[next.index];
        held.bgr = std::move(next.bgr);
        held.alpha = std::move(next.alpha);
        heldBytes_ += held.bgr.size() + held.alpha.size();
        ++nextDecoded_;
        if (!MakeRoom()) return whole_ != nullptr;
    }
    return true;
}

// Lets the oldest rows go once there are too many at hand: a written row to
// the encoder, one already there out of memory. An unwritten one cannot go:
// the plug-in reads far ahead of what it writes, and the image goes whole.
bool StreamedRows::MakeRoom() {
    while (heldBytes_ > kHeldBytes && held_.size() > kLeastHeldRows) {
        auto oldest = held_.begin();
        heldBytes_ -= oldest->second.bgr.size() + oldest->second.alpha.size();
        if (oldest->first == nextHandedOn_) {
            if (!oldest->second.written) {
                heldBytes_ += oldest->second.bgr.size() + oldest->second.alpha.size();
                return GoWhole() && false;
            }
            // The row goes from memory here: moved, not copied.
            QueuedRow out;
            out.index = oldest->first;
            out.bgr = std::move(oldest->second.bgr);
            out.alpha = std::move(oldest->second.alpha);
            HandOn(std::move(out));
        }
        held_.erase(oldest);
    }
    return true;
}

void StreamedRows::HandOn(QueuedRow row) {
    ++nextHandedOn_;
    for (size_t i = 0; handedOnGrey_ && i < row.bgr.size(); i += 3)
        handedOnGrey_ = row.bgr[i] == row.bgr[i + 1] && row.bgr[i] == row.bgr[i + 2];
    // A stopped encoder (its output failed) takes no more rows; the failure
    // is its own to report.
    toEncode_.Put(std::move(row));
}

bool StreamedRows::GoWhole() {
    decoded_.Stop();
    const int64_t pixels = int64_t{layout_.width} * layout_.height;
    if (pixels > kMaxPixels) {
        inputError_ = "the plug-in asks for rows out of order, and an image of " + std::to_string(layout_.width) +
                      " x " + std::to_string(layout_.height) + " pixels is only filtered in order (at most " +
                      std::to_string(kMaxPixels) + " pixels are held whole)";
        return false;
    }
    std::string error;
    std::unique_ptr<RowDecoder> decoder = reopen_(&error);
    if (decoder == nullptr) {
        inputError_ = error;
        return false;
    }
    whole_.reset(new Whole);
    if (!DecodeWhole(*decoder, &error)) {
        inputError_ = error;
        whole_.reset();
        return false;
    }
    // What the plug-in wrote into rows still at hand stays written.
    for (auto &held : held_) {
        const size_t at = static_cast<size_t>(held.first) * rowBytes();
        std::copy(held.second.bgr.begin(), held.second.bgr.end(), whole_->bgr.begin() + at);
        whole_->written[static_cast<size_t>(held.first)] = held.second.written;
    }
    held_.clear();
    heldBytes_ = 0;
    return true;
}

bool StreamedRows::DecodeWhole(RowDecoder &decoder, std::string *error) {
    const size_t rows = static_cast<size_t>(layout_.height);
    whole_->bgr.resize(rows * rowBytes());
    whole_->alpha.resize(layout_.alpha ? rows * static_cast<size_t>(layout_.width) : 0);
    whole_->written.assign(rows, false);
    for (size_t row = 0; row < rows; ++row) {
        uint8_t *alpha = layout_.alpha ? whole_->alpha.data() + row * layout_.width : nullptr;
        if (!decoder.NextRow(whole_->bgr.data() + row * rowBytes(), alpha, error)) return false;
    }
    return true;
}

void StreamedRows::HandOnWritten() {
    if (whole_ == nullptr) {
        for (auto held = held_.begin(); held != held_.end() && held->first == nextHandedOn_ && held->second.written;) {
            QueuedRow out;
            out.index = held->first;
            out.bgr = std::move(held->second.bgr);
            out.alpha = std::move(held->second.alpha);
            HandOn(std::move(out));
            held = held_.erase(held);
        }
        return;
    }
    while (nextHandedOn_ < layout_.height && whole_->written[static_cast<size_t>(nextHandedOn_)]) {
        const size_t row = static_cast<size_t>(nextHandedOn_);
        QueuedRow out;
        out.index = nextHandedOn_;
        out.bgr.assign(whole_->bgr.begin() + row * rowBytes(), whole_->bgr.begin() + (row + 1) * rowBytes());
        if (layout_.alpha)
            out.alpha.assign(whole_->alpha.begin() + row * layout_.width,
                             whole_->alpha.begin() + (row + 1) * layout_.width);
        HandOn(std::move(out));
    }
}

int32_t StreamedRows::Finish() {
    if (inputError_.empty()) HandOnWritten();
    toEncode_.Close();
    decoded_.Stop();
    return nextHandedOn_;
}
