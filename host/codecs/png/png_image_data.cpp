#include "host/codecs/png/png_image_data.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include <zlib.h>

#include "host/codecs/png/png_chunk_writer.h"
#include "host/codecs/png/png_chunks.h"
#include "host/codecs/png/png_row_filter.h"
#include "host/codecs/shared/parallel_work.h"

namespace {

constexpr int kLevel = 7;
constexpr size_t kPartBytes = size_t{4} << 20;  // filtered bytes a part, about
constexpr size_t kWindow = 32768;               // deflate's dictionary
constexpr size_t kChunkBytes = size_t{256} << 10;
// A batch holds each part's rows filtered and deflated at once, about
// 8 MB a part: eight keep a streamed image's memory near a constant 64 MB
// whatever the processors, and a batch of files codes others beside it.
constexpr size_t kMostPartsABatch = 8;

}  // namespace

void PackPngRow(const uint8_t *bgr, const uint8_t *alpha, size_t width, PngLayout layout, uint8_t *out) {
    if (!layout.alpha) alpha = nullptr;
    for (size_t x = 0; x < width; ++x, bgr += 3) {
        if (layout.grey) {
            *out++ = bgr[0];
        } else {
            *out++ = bgr[2];
            *out++ = bgr[1];
            *out++ = bgr[0];
        }
        if (layout.alpha) *out++ = alpha != nullptr ? alpha[x] : 255;
    }
}

void PutPngHead(int32_t width, int32_t height, PngLayout layout, const ImageMetadata &metadata,
                const EncodeSettings &settings, std::vector<uint8_t> *out) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out->insert(out->end(), kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutBigEndian32(&header, static_cast<uint32_t>(width));
    PutBigEndian32(&header, static_cast<uint32_t>(height));
    const uint8_t colourType = layout.grey ? (layout.alpha ? 4 : 0) : (layout.alpha ? 6 : 2);
    header.insert(header.end(), {8, colourType, 0, 0, 0});  // depth, type, deflate, adaptive, no interlace
    PutChunk(out, "IHDR", header.data(), header.size());
    const MetadataFit fit = FitMetadata(metadata, layout.grey, settings.metadata);
    PutColourChunks(metadata, fit, out);
    PutSideChunks(metadata, fit, out);
}

// A part's rows, packed, and what they deflate to: raw deflate data that
// the next part's data follows, ended by a sync flush, or by the final
// block for the last part. The rows are filtered where the part is
// deflated, on a kept thread with the other parts of its batch. Filtering a
// row needs the row above it, and the dictionary is the filtered bytes
// before the part: the packed rows start with enough of the rows before it
// (`contextRows`, after the one above them when `above` is set) to filter
// those bytes again, the same as they were filtered in the part before.
struct PngImageDataWriter::Part {
    size_t rowBytes = 0;
    int pixelBytes = 0;
    std::vector<uint8_t> packed, deflated;
    size_t contextRows = 0;
    bool above = false;
    bool last = false;
    uLong adler = 1;
    bool ok = false;

    void Deflate() {
        try {
            DeflateOrFail();
        } catch (const std::bad_alloc &) {
            ok = false;  // reported when the part is written
        }
    }

    // The context rows and the part's own, filtered in one run.
    std::vector<uint8_t> Filtered() const {
        const size_t rows = packed.size() / rowBytes - (above ? 1 : 0);
        std::vector<uint8_t> filtered(rows * (rowBytes + 1));
        const uint8_t *row = packed.data() + (above ? rowBytes : 0);
        for (size_t y = 0; y < rows; ++y, row += rowBytes) {
            const uint8_t *up = above || y > 0 ? row - rowBytes : nullptr;
            FilterPngRow(row, up, rowBytes, pixelBytes, filtered.data() + y * (rowBytes + 1));
        }
        return filtered;
    }

    void DeflateOrFail() {
        const std::vector<uint8_t> filtered = Filtered();
        std::vector<uint8_t>().swap(packed);
        const size_t contextBytes = contextRows * (rowBytes + 1);
        const uint8_t *data = filtered.data() + contextBytes;
        const size_t size = filtered.size() - contextBytes;
        const size_t dictionaryBytes = std::min(kWindow, contextBytes);
        adler = adler32(1, data, static_cast<uInt>(size));
        // Room for the worst case, made before zlib's state so that nothing
        // can throw while that is held.
        deflated.resize(deflateBound(nullptr, size) + 64);
        z_stream z = {};
        if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return;
        if (dictionaryBytes > 0) deflateSetDictionary(&z, data - dictionaryBytes, static_cast<uInt>(dictionaryBytes));
        z.next_in = const_cast<Bytef *>(data);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = deflated.data();
        z.avail_out = static_cast<uInt>(deflated.size());
        const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0;
        deflated.resize(deflated.size() - z.avail_out);
        deflateEnd(&z);
    }
};

PngImageDataWriter::PngImageDataWriter(size_t width, size_t height, PngLayout layout, ByteSink &out,
                                       size_t batchParts)
    : rowBytes_(width * layout.channels()),
      height_(height),
      rowsPerPart_(std::max<size_t>(1, kPartBytes / (rowBytes_ + 1))),
      batchParts_(batchParts > 0 ? batchParts : std::min<size_t>(MostParallelParts(), kMostPartsABatch)),
      dictionaryRows_((kWindow + rowBytes_) / (rowBytes_ + 1)),
      pixelBytes_(layout.channels()),
      out_(out),
      stream_{0x78, 0xDA} {}  // 32 KiB window, level 7 and up

PngImageDataWriter::~PngImageDataWriter() = default;

// A part starts with the rows kept from before it: up to the dictionary's
// worth, and the one above those unless they go back to the first row.
void PngImageDataWriter::StartPart() {
    filling_.reset(new Part);
    const size_t rows = std::min(rowsPerPart_, height_ - row_);
    const size_t kept = recent_.size() / rowBytes_;
    filling_->rowBytes = rowBytes_;
    filling_->pixelBytes = pixelBytes_;
    filling_->contextRows = std::min(kept, dictionaryRows_);
    filling_->above = kept > filling_->contextRows;
    filling_->packed.reserve(recent_.size() + rows * rowBytes_);
    filling_->packed = recent_;
    filling_->last = row_ + rows == height_;
}

bool PngImageDataWriter::PutRow(const uint8_t *packed, std::string *error) {
    try {
        if (filling_ == nullptr) StartPart();
        filling_->packed.insert(filling_->packed.end(), packed, packed + rowBytes_);
    } catch (const std::bad_alloc &) {
        *error = "cannot encode PNG (out of memory)";
        return false;
    }
    ++row_;
    if (row_ % rowsPerPart_ != 0 && row_ != height_) return true;
    return SendPart(error);
}

// The part filled waits for the others of its batch: as many as there are
// parts worth running at once, up to kMostPartsABatch, are deflated
// together on the kept threads, then written in order.
bool PngImageDataWriter::SendPart(std::string *error) {
    Part &part = *filling_;
    const size_t keep = std::min(part.packed.size(), (dictionaryRows_ + 1) * rowBytes_);
    try {
        recent_.assign(part.packed.end() - static_cast<std::ptrdiff_t>(keep), part.packed.end());
        batch_.push_back(std::move(filling_));
    } catch (const std::bad_alloc &) {
        *error = "cannot encode PNG (out of memory)";
        return false;
    }
    return batch_.size() < batchParts_ || WriteBatch(error);
}

bool PngImageDataWriter::WriteBatch(std::string *error) {
    RunParts(static_cast<unsigned>(batch_.size()), [this](unsigned p) { batch_[p]->Deflate(); });
    for (std::unique_ptr<Part> &part : batch_) {
        if (!part->ok) {
            *error = "cannot encode PNG (out of memory)";
            return false;
        }
        const size_t filteredBytes = (part->last ? (height_ - 1) % rowsPerPart_ + 1 : rowsPerPart_) * (rowBytes_ + 1);
        adler_ = adler32_combine(adler_, part->adler, static_cast<z_off_t>(filteredBytes));
        if (!WriteStream(part->deflated.data(), part->deflated.size(), false, error)) return false;
        part.reset();  // its memory back before the next is written
    }
    batch_.clear();
    return true;
}

// The zlib stream in IDAT chunks of kChunkBytes, the last one shorter. A
// full chunk waits until more follows it, so that the last is never empty.
// Only what is left of a chunk is copied: the rest goes out from `bytes`.
bool PngImageDataWriter::WriteStream(const uint8_t *bytes, size_t n, bool last, std::string *error) {
    const auto chunkDue = [last](size_t left) { return left > kChunkBytes || (last && left > 0); };
    if (!stream_.empty()) {
        const size_t take = std::min(n, kChunkBytes - stream_.size());
        stream_.insert(stream_.end(), bytes, bytes + take);
        bytes += take;
        n -= take;
        if (chunkDue(stream_.size() + n)) {
            if (!WriteImageChunk(stream_.data(), stream_.size(), error)) return false;
            stream_.clear();
        }
    }
    if (stream_.empty()) {
        while (chunkDue(n)) {
            const size_t size = std::min(kChunkBytes, n);
            if (!WriteImageChunk(bytes, size, error)) return false;
            bytes += size;
            n -= size;
        }
        stream_.assign(bytes, bytes + n);
    }
    if (!last) return true;
    std::vector<uint8_t> end;
    PutChunk(&end, "IEND", nullptr, 0);
    return Written(out_.Write(end.data(), end.size()), error);
}

// One IDAT: its length and type, the bytes, and the CRC of type and bytes.
bool PngImageDataWriter::WriteImageChunk(const uint8_t *bytes, size_t n, std::string *error) {
    static const uint8_t kType[4] = {'I', 'D', 'A', 'T'};
    std::vector<uint8_t> head, crc;
    PutBigEndian32(&head, static_cast<uint32_t>(n));
    head.insert(head.end(), kType, kType + 4);
    PutBigEndian32(&crc, static_cast<uint32_t>(crc32(crc32(0, kType, 4), bytes, static_cast<uInt>(n))));
    return Written(out_.Write(head.data(), head.size()) && out_.Write(bytes, n) && out_.Write(crc.data(), crc.size()),
                   error);
}

bool PngImageDataWriter::Written(bool ok, std::string *error) {
    if (!ok) *error = "write failed";
    return ok;
}

bool PngImageDataWriter::Finish(std::string *error) {
    if (!batch_.empty() && !WriteBatch(error)) return false;
    std::vector<uint8_t> adler;
    PutBigEndian32(&adler, static_cast<uint32_t>(adler_));
    return WriteStream(adler.data(), adler.size(), true, error);
}
