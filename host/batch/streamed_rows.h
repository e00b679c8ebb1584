// The rows of a streamed image as the plug-in sees them: read from the
// decoder's queue as the plug-in asks for them, and handed to the
// encoder's queue in order once the plug-in has written them and moved on.
// Rows are kept at hand until there are too many (a few MB of them), so a
// plug-in may read a row again, or write rows out of order, within them. A
// plug-in that reads far ahead of what it writes (two passes, from the
// bottom up) switches the image to the whole-image way: it is decoded again
// from the start into memory, as far as memory is allowed. A row that has
// gone to the encoder cannot be had again: a plug-in that comes back to it
// fails with a line that says so, rather than read something else.
#ifndef FILTERHOST_STREAMED_ROWS_H
#define FILTERHOST_STREAMED_ROWS_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/batch/row_queue.h"
#include "host/codecs/model/row_stream.h"
#include "host/plugin_host/row_exchange.h"

class StreamedRows : public RowStore {
public:
    // Decodes the whole image again from the start, for the whole-image
    // way; null with the reason in *error.
    using Reopen = std::function<std::unique_ptr<RowDecoder>(std::string *error)>;

    // `decoded` is fed by the decoding thread, `toEncode` feeds the
    // encoding one.
    StreamedRows(const RowLayout &layout, RowQueue &decoded, RowQueue &toEncode, Reopen reopen);

    int32_t width() const override { return layout_.width; }
    int32_t height() const override { return layout_.height; }
    const uint8_t *RowToRead(int32_t row) override;
    uint8_t *RowToWrite(int32_t row) override;
    void WroteRow(int32_t row) override;

    // After the plug-in returns: hands the rows written and not yet handed
    // on to the encoder, in order as far as they go, and closes its queue.
    // Returns how many rows the encoder got in all.
    int32_t Finish();

    // Why a read or write could not be served: the input failed, the image
    // went the whole-image way and did not fit, or the plug-in came back to
    // a row that had gone to the encoder; empty when all were served.
    const std::string &inputError() const { return inputError_; }
    bool wentWhole() const { return whole_ != nullptr; }
    // Whether every pixel handed to the encoder so far was grey.
    bool handedOnGrey() const { return handedOnGrey_; }

private:
    struct HeldRow {
        std::vector<uint8_t> bgr, alpha;  // as decoded, then as the plug-in wrote it
        bool written = false;
    };
    struct Whole {
        std::vector<uint8_t> bgr, alpha;
        std::vector<bool> written;
    };

    uint8_t *Row(int32_t row);
    bool DecodeUpTo(int32_t row);
    bool MakeRoom();
    bool GoWhole();
    bool DecodeWhole(RowDecoder &decoder, std::string *error);
    void HandOnWritten();
    void HandOn(QueuedRow row);
    size_t rowBytes() const { return static_cast<size_t>(layout_.width) * 3; }

    const RowLayout layout_;
    RowQueue &decoded_;
    RowQueue &toEncode_;
    Reopen reopen_;
    std::map<int32_t, HeldRow> held_;
    size_t heldBytes_ = 0;
    int32_t nextDecoded_ = 0;  // the next row the decoder hands over
    int32_t nextHandedOn_ = 0;
    std::string inputError_;
    std::unique_ptr<Whole> whole_;
    bool handedOnGrey_ = true;
};

#endif
