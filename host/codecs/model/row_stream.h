// Codecs that stream: a decoder that hands over an image's rows one at a
// time, top to bottom, reading its file in parts, and an encoder that
// takes them the same way and writes as it goes. A format's row in the
// format table names them; a format or variant that does not stream
// (interlaced PNG, progressive JPEG, ...) goes through the whole-image
// codecs instead.
#ifndef FILTERHOST_ROW_STREAM_H
#define FILTERHOST_ROW_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/image_metadata.h"

struct EncodeSettings;

// The bytes of an input file, read at any offset, in parts.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Up to `n` bytes at `offset` into `into`; returns how many were read
    // (fewer only at the end of the file), or -1 when reading failed.
    virtual int64_t ReadAt(uint64_t offset, void *into, size_t n) = 0;
};

// Bytes an encoder puts aside until it knows how to write them (a PNG's
// layout waits for its pixels), read back in parts; gone once destroyed.
class ScratchBytes {
public:
    virtual ~ScratchBytes() = default;
    virtual bool Append(const uint8_t *bytes, size_t n) = 0;
    // As ByteSource::ReadAt.
    virtual int64_t ReadAt(uint64_t offset, void *into, size_t n) = 0;
    // All `n` bytes at `offset`, in as many reads as it takes; false when
    // one fails or the bytes end first.
    bool ReadBack(uint64_t offset, uint8_t *into, size_t n) {
        while (n > 0) {
            const int64_t got = ReadAt(offset, into, n);
            if (got <= 0) return false;
            offset += static_cast<uint64_t>(got);
            into += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
};

// A file already read into memory, for code that reads streamed files
// and whole ones alike.
class BytesInMemory : public ByteSource {
public:
    explicit BytesInMemory(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    int64_t ReadAt(uint64_t offset, void *into, size_t n) override {
        if (offset >= bytes_.size()) return 0;
        const size_t got = n < bytes_.size() - offset ? n : static_cast<size_t>(bytes_.size() - offset);
        std::memcpy(into, bytes_.data() + offset, got);
        return static_cast<int64_t>(got);
    }

private:
    const std::vector<uint8_t> &bytes_;
};

// Scratch held in memory, for sinks that have no disk beside them.
class ScratchInMemory : public ScratchBytes {
public:
    bool Append(const uint8_t *bytes, size_t n) override {
        bytes_.insert(bytes_.end(), bytes, bytes + n);
        return true;
    }
    int64_t ReadAt(uint64_t offset, void *into, size_t n) override {
        return BytesInMemory(bytes_).ReadAt(offset, into, n);
    }

private:
    std::vector<uint8_t> bytes_;
};

// Where an encoder writes: in order, or at any offset (a format whose rows
// run bottom-up writes each where it belongs, the first one furthest on).
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const uint8_t *bytes, size_t n) = 0;
    virtual bool WriteAt(uint64_t offset, const uint8_t *bytes, size_t n) = 0;
    // Scratch for the encoder: a file beside the output where the sink
    // writes one, so that what is put aside costs disk, not memory. Null
    // with the reason in *error when none can be had.
    virtual std::unique_ptr<ScratchBytes> NewScratch(std::string *) {
        return std::unique_ptr<ScratchBytes>(new ScratchInMemory);
    }
};

// A sink into bytes in memory, which grow as they are written; a write
// at an offset past the end leaves zeros before it.
class BytesToMemory : public ByteSink {
public:
    explicit BytesToMemory(std::vector<uint8_t> *bytes) : bytes_(bytes) {}
    bool Write(const uint8_t *bytes, size_t n) override {
        bytes_->insert(bytes_->end(), bytes, bytes + n);
        return true;
    }
    bool WriteAt(uint64_t offset, const uint8_t *bytes, size_t n) override {
        if (offset > SIZE_MAX - n) return false;
        if (offset + n > bytes_->size()) bytes_->resize(static_cast<size_t>(offset + n));
        if (n > 0) std::memcpy(bytes_->data() + offset, bytes, n);
        return true;
    }

private:
    std::vector<uint8_t> *bytes_;
};

struct RowLayout {
    int32_t width = 0;
    int32_t height = 0;
    bool alpha = false;  // whether the rows come with an alpha row
    // Every row is grey: known to an encoder opened once the rows are in
    // (model/grey_rows.h), false otherwise.
    bool grey = false;
};

class RowDecoder {
public:
    virtual ~RowDecoder() = default;
    // The next row: 3 * width bytes of blue, green, red into `bgr`, and
    // `width` bytes of alpha into `alpha` when the layout has alpha. On
    // failure false with a short reason in *error ("truncated PNG data").
    virtual bool NextRow(uint8_t *bgr, uint8_t *alpha, std::string *error) = 0;
    // What the file holds beside its pixels that the opener left unread,
    // as reading it costs a pass through the file (a PNG's chunks after its
    // image data), added to *metadata. Asked once the file is known to go
    // this way, before the first row; false with the reason in *error.
    virtual bool ReadLateMetadata(ImageMetadata *, std::string *) { return true; }

    // A decoder that works on many rows at once, on several threads, says
    // so here, and then decodes through DecodeInBands in place of NextRow:
    // its first rows reach the plug-in while later ones are still being
    // decoded.
    virtual bool DecodesInBands() const { return false; }
    // `rows` rows from `bgr`, `stride` bytes apart, in order from the
    // first; false when no more are wanted.
    using Band = std::function<bool(const uint8_t *bgr, size_t stride, int32_t rows)>;
    // Every row, band after band, in order, handed to `band` on whichever
    // thread decoded it, one band at a time. False with the reason in
    // *error when the file fails (*error empty when `band` wanted no more).
    virtual bool DecodeInBands(const Band &, std::string *error) {
        *error = "this decoder decodes row by row";
        return false;
    }
};

// Rows in order for an encoder that takes them itself (RowEncoder::PutRowsFrom).
class RowSupply {
public:
    virtual ~RowSupply() = default;
    // The next row, valid until the next call; false when none comes (the
    // rows ended, or the supply was stopped).
    virtual bool Next(const uint8_t **bgr, const uint8_t **alpha) = 0;
};

class RowEncoder {
public:
    virtual ~RowEncoder() = default;
    // Rows in order, as NextRow gives them; `alpha` null without alpha.
    virtual bool PutRow(const uint8_t *bgr, const uint8_t *alpha, std::string *error) = 0;
    // Every row `supply` gives, as PutRow would take them; an encoder that
    // works on many rows at once, on several threads, takes them here
    // while it codes those before. False with the reason in *error when
    // the encoder failed; Finish remains once every row was given.
    virtual bool PutRowsFrom(RowSupply &supply, std::string *error) {
        const uint8_t *bgr = nullptr, *alpha = nullptr;
        while (supply.Next(&bgr, &alpha))
            if (!PutRow(bgr, alpha, error)) return false;
        return true;
    }
    // After the last row: writes what is left.
    virtual bool Finish(std::string *error) = 0;
};

// Reads the header, and the metadata that costs no more than that. Returns
// null with *error empty for a file of a variant that the format does not
// stream, and null with the reason in *error for a bad file.
using RowDecoderOpener = std::unique_ptr<RowDecoder> (*)(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                                        std::string *error);
using RowEncoderOpener = std::unique_ptr<RowEncoder> (*)(const RowLayout &layout, const ImageMetadata &metadata,
                                                        const EncodeSettings &settings, ByteSink &out,
                                                        std::string *error);

#endif
