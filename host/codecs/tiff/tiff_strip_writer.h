// Strips written several at a time: rows are packed into a batch of
// strips; while the next batch is packed, the batch is compressed on as
// many threads as it has strips (up to a few), each strip into a scratch
// file of the thread's own with the target's tags, and the compressed
// strips are written to the target in order as raw strips. Each strip's
// compression starts afresh, so the bytes are those that writing the rows
// one at a time gives; memory stays at a batch, whatever the image's
// height. JPEG strips, which lean on their directory's tables, are
// compressed on the target, a strip at a time.
#ifndef FILTERHOST_TIFF_STRIP_WRITER_H
#define FILTERHOST_TIFF_STRIP_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <exception>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "host/codecs/shared/parallel_work.h"

class TiffStripCompressor;

class TiffStripWriter {
public:
    // `tiff`: a file being written, its tags set (rows per strip among
    // them). `writeFailed`, where given, says that the file's writes have
    // failed; it is read on the thread that writes.
    explicit TiffStripWriter(TIFF *tiff, const bool *writeFailed = nullptr);
    ~TiffStripWriter();

    // Where the next row goes, in the file's layout; then RowDone.
    uint8_t *NextRow();
    // False when compressing or writing an earlier batch failed (the
    // reason in the file's messages).
    bool RowDone();
    // After the last row: the strips left, and every batch written. The
    // caller then flushes the file, which writes its directory.
    bool Finish();

private:
    bool WriteBatch();
    bool Wait();
    bool CompressAndWrite(const std::vector<uint8_t> &batch, uint32_t firstStrip, uint32_t rows);

    TIFF *tiff_;
    const bool *writeFailed_;
    size_t rowBytes_ = 0;
    uint32_t rowsPerStrip_ = 1, height_ = 0;
    uint32_t batchStrips_ = 1, firstStrip_ = 0;  // the filling batch's first strip in the file
    uint32_t rowsInBatch_ = 0;
    bool standAlone_ = true;  // strips compressed in scratch files, several at once
    // One batch is filled while the other is compressed and written.
    std::vector<uint8_t> batches_[2];
    int filling_ = 0;
    PoolTask writing_;
    std::vector<std::unique_ptr<TiffStripCompressor>> compressors_;  // the writing thread's
    bool batchFailed_ = false;  // set by the writing thread, read once it has ended
    std::exception_ptr batchError_;  // what it threw (out of memory), thrown again by Wait
    bool failed_ = false;
};

#endif
