#include "host/codecs/tiff/tiff_strip_writer.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "host/codecs/shared/parallel_work.h"
#include "host/codecs/tiff/tiff_session.h"

namespace {

// Enough threads that LZW is no longer what a TIFF waits for, few enough
// that a batch of files, each with its own writer, still shares the cores.
constexpr unsigned kMostCompressingThreads = 8;
// Strips a thread has in a batch, so that threads start seldom.
constexpr uint32_t kStripsPerThread = 16;

template <typename T>
bool CopyTag(TIFF *from, TIFF *to, uint32_t tag) {
    T value = 0;
    return TIFFGetField(from, tag, &value) != 1 || TIFFSetField(to, tag, value) == 1;
}

bool CopyExtraSamples(TIFF *from, TIFF *to) {
    uint16_t count = 0;
    uint16_t *kinds = nullptr;
    if (TIFFGetField(from, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0) return true;
    return TIFFSetField(to, TIFFTAG_EXTRASAMPLES, count, kinds) == 1;
}

// Compressions whose strips hold everything they need, so that a strip
// made in a scratch file is the strip the target would have made. A JPEG
// strip leans on tables and settings of its file's directory: those are
// compressed on the target itself, a strip at a time.
bool StripsStandAlone(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return true;
        default: return false;
    }
}

unsigned CompressingThreads() {
    return std::max(1u, std::min(std::thread::hardware_concurrency(), kMostCompressingThreads));
}

}  // namespace

// A thread's scratch file, with the tags that decide a strip's bytes.
class TiffStripCompressor {
public:
    bool Open(TIFF *target) {
        file_.out = &sink_, file_.messages = &messages_;
        tiff_ = OpenTiffWriting(&file_);
        if (!tiff_) return false;
        TIFF *t = tiff_.get();
        return CopyTag<uint32_t>(target, t, TIFFTAG_IMAGEWIDTH) && CopyTag<uint32_t>(target, t, TIFFTAG_IMAGELENGTH) &&
               CopyTag<uint16_t>(target, t, TIFFTAG_BITSPERSAMPLE) &&
               CopyTag<uint16_t>(target, t, TIFFTAG_SAMPLESPERPIXEL) &&
               CopyTag<uint16_t>(target, t, TIFFTAG_PHOTOMETRIC) && CopyTag<uint16_t>(target, t, TIFFTAG_PLANARCONFIG) &&
               CopyTag<uint16_t>(target, t, TIFFTAG_COMPRESSION) && CopyTag<uint16_t>(target, t, TIFFTAG_PREDICTOR) &&
               CopyTag<uint32_t>(target, t, TIFFTAG_ROWSPERSTRIP) && CopyTag<int>(target, t, TIFFTAG_ZIPQUALITY) &&
               CopyExtraSamples(target, t);
    }

    // Strip `strip`'s rows compressed into *out.
    bool Compress(uint32_t strip, const uint8_t *rows, size_t n, std::vector<uint8_t> *out) {
        bytes_.clear();
        file_.position = file_.end = 0;
        if (TIFFWriteEncodedStrip(tiff_.get(), strip, const_cast<uint8_t *>(rows), static_cast<tmsize_t>(n)) < 0 ||
            file_.failed)
            return false;
        const uint64_t at = TIFFGetStrileOffset(tiff_.get(), strip), count = TIFFGetStrileByteCount(tiff_.get(), strip);
        if (at + count > bytes_.size()) return false;
        out->assign(bytes_.begin() + static_cast<ptrdiff_t>(at),
                    bytes_.begin() + static_cast<ptrdiff_t>(at + count));
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    BytesToMemory sink_{&bytes_};
    TiffMessages messages_;
    TiffSinkFile file_;
    TiffHandle tiff_;
};

TiffStripWriter::TiffStripWriter(TIFF *tiff, const bool *writeFailed) : tiff_(tiff), writeFailed_(writeFailed) {
    rowBytes_ = static_cast<size_t>(TIFFScanlineSize64(tiff));
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height_);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    rowsPerStrip_ = std::max<uint32_t>(1, std::min(rowsPerStrip_, height_));
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    standAlone_ = StripsStandAlone(compression);
    const uint32_t strips = (height_ + rowsPerStrip_ - 1) / rowsPerStrip_;
    batchStrips_ = std::max<uint32_t>(1, std::min<uint32_t>(strips, CompressingThreads() * kStripsPerThread));
    for (std::vector<uint8_t> &batch : batches_) batch.resize(rowBytes_ * rowsPerStrip_ * batchStrips_);
}

TiffStripWriter::~TiffStripWriter() {
    try {
        writing_.Wait();
    } catch (...) {
        // Ended without Finish: the file is abandoned.
    }
}

uint8_t *TiffStripWriter::NextRow() { return batches_[filling_].data() + rowBytes_ * rowsInBatch_; }

bool TiffStripWriter::RowDone() {
    if (failed_) return false;
    ++rowsInBatch_;
    return rowsInBatch_ < rowsPerStrip_ * batchStrips_ || WriteBatch();
}

bool TiffStripWriter::Finish() { return !failed_ && (rowsInBatch_ == 0 || WriteBatch()) && Wait(); }

bool TiffStripWriter::Wait() {
    writing_.Wait();
    failed_ = failed_ || batchFailed_;
    if (batchError_) std::rethrow_exception(std::exchange(batchError_, nullptr));
    return !failed_;
}

// The batch goes to a kept thread, and the rows of the next one are packed
// meanwhile into the other buffer; with no thread to be had, it is written
// here and now.
bool TiffStripWriter::WriteBatch() {
    if (!Wait()) return false;
    const uint32_t strips = (rowsInBatch_ + rowsPerStrip_ - 1) / rowsPerStrip_;
    const auto write = [this, batch = &batches_[filling_], first = firstStrip_, rows = rowsInBatch_] {
        try {
            batchFailed_ = !CompressAndWrite(*batch, first, rows);
        } catch (...) {
            batchError_ = std::current_exception();
            batchFailed_ = true;
        }
    };
    if (!writing_.Start(write)) write();
    firstStrip_ += strips;
    rowsInBatch_ = 0;
    filling_ ^= 1;
    return true;
}

bool TiffStripWriter::CompressAndWrite(const std::vector<uint8_t> &batch, uint32_t firstStrip, uint32_t rows) {
    const uint32_t strips = (rows + rowsPerStrip_ - 1) / rowsPerStrip_;
    if (!standAlone_) {
        for (uint32_t s = 0; s < strips; ++s) {
            const uint32_t stripRows = std::min(rowsPerStrip_, rows - s * rowsPerStrip_);
            uint8_t *first = const_cast<uint8_t *>(batch.data()) + rowBytes_ * rowsPerStrip_ * s;
            if (TIFFWriteEncodedStrip(tiff_, firstStrip + s, first, static_cast<tmsize_t>(rowBytes_ * stripRows)) < 0)
                return false;
        }
        return writeFailed_ == nullptr || !*writeFailed_;
    }
    const unsigned threads = std::min<unsigned>(strips, CompressingThreads());
    while (compressors_.size() < threads) {
        compressors_.emplace_back(new TiffStripCompressor);
        if (!compressors_.back()->Open(tiff_)) return false;
    }
    std::vector<std::vector<uint8_t>> compressed(strips);
    std::atomic<uint32_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&](TiffStripCompressor *compressor) {
        for (uint32_t s = next++; s < strips && ok; s = next++) {
            const uint32_t stripRows = std::min(rowsPerStrip_, rows - s * rowsPerStrip_);
            const uint8_t *first = batch.data() + rowBytes_ * rowsPerStrip_ * s;
            if (!compressor->Compress(firstStrip + s, first, rowBytes_ * stripRows, &compressed[s])) ok = false;
        }
    };
    std::atomic<unsigned> nextCompressor{0};
    RunOnThreads(threads, [&] { work(compressors_[nextCompressor++].get()); });
    if (!ok) return false;
    for (uint32_t s = 0; s < strips; ++s) {
        std::vector<uint8_t> &bytes = compressed[s];
        if (TIFFWriteRawStrip(tiff_, firstStrip + s, bytes.data(), static_cast<tmsize_t>(bytes.size())) < 0)
            return false;
    }
    return writeFailed_ == nullptr || !*writeFailed_;
}
