// One file whose format streams both ways: its rows flow from the decoder,
// on a kept thread of the pool, through the plug-in, on the calling thread,
// to the encoder, on another, with small bounded queues between
// them, and the output is written as the rows come. Memory stays at a few
// rows a stage, whatever the image's height.
#ifndef FILTERHOST_STREAMED_FILE_H
#define FILTERHOST_STREAMED_FILE_H

#include <memory>
#include <string>

#include "host/batch/input_file.h"
#include "host/batch/output_stream.h"
#include "host/batch/row_queue.h"
#include "host/batch/streamed_rows.h"
#include "host/codecs/image_formats.h"
#include "host/codecs/shared/parallel_work.h"
#include "host/plugin_host/row_exchange.h"

class StreamedFile {
public:
    StreamedFile() = default;
    StreamedFile(const StreamedFile &) = delete;
    StreamedFile &operator=(const StreamedFile &) = delete;
    ~StreamedFile();

    // Opens `input` and reads its header, when both its format and the
    // output's stream and the image has more than `streamAbovePixels`
    // pixels; the metadata that costs a pass through the file only once it
    // is known to stream. Returns false with *error empty when the file
    // takes the whole-image way, and false with the reason in *error for a
    // file that cannot be read.
    bool Open(const std::string &input, const ImageFormatRow &output, int64_t streamAbovePixels, std::string *error);

    const RowLayout &layout() const { return layout_; }
    ImageMetadata &metadata() { return metadata_; }

    // Starts the encoder writing beside `target`, then the decoding and
    // encoding threads. False with the output's reason in *error.
    bool Start(const std::string &target, const EncodeSettings &settings, bool replace, std::string *error);
    // The rows for the plug-in, between Start and FinishRows.
    RowStore &rows() { return *rows_; }
    // After FinishRows: whether every pixel the encoder got was grey.
    bool wroteGrey() const { return rows_->handedOnGrey(); }
    // After the plug-in returns: hands on the rows that are left and
    // returns how many the encoder got in all. *inputError is why a row
    // could not be had, if one could not.
    int32_t FinishRows(std::string *inputError);
    // Waits for the encoder and gives the output its name; false with the
    // reason in *error.
    bool Commit(std::string *error);

private:
    // Rows in each queue at most: a few MB of the widest rows.
    static constexpr size_t kQueuedRows = 64;

    void Decode();
    void Encode();
    std::unique_ptr<RowDecoder> Reopen(std::string *error);

    InputFile file_;
    const ImageFormatRow *inputFormat_ = nullptr;
    const ImageFormatRow *outputFormat_ = nullptr;
    RowLayout layout_;
    ImageMetadata metadata_;
    std::unique_ptr<RowDecoder> decoder_;
    OutputStream output_;
    std::unique_ptr<RowEncoder> encoder_;
    RowQueue decoded_{kQueuedRows}, toEncode_{kQueuedRows};
    SpareRows spare_{4 * kQueuedRows};
    std::unique_ptr<StreamedRows> rows_;
    PoolTask decoding_, encoding_;
    std::string encodeError_;  // the encoding thread's, read once it has ended
    int32_t rowsEncoded_ = 0;
};

#endif
