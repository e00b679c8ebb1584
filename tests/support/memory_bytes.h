// A file in memory for the row codecs' tests: a ByteSource over bytes that
// records its largest read, and a ByteSink that takes a set number of
// bytes, in order or at any offset, then refuses.
#ifndef ZK_REV_TESTS_MEMORY_BYTES_H
#define ZK_REV_TESTS_MEMORY_BYTES_H

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "host/codecs/model/row_stream.h"

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    int64_t ReadAt(uint64_t offset, void *into, size_t n) override {
        if (offset >= bytes_.size()) return 0;
        const size_t got = std::min<size_t>(n, bytes_.size() - offset);
        std::copy_n(bytes_.data() + offset, got, static_cast<uint8_t *>(into));
        largestRead = std::max(largestRead, got);
        return static_cast<int64_t>(got);
    }
    size_t largestRead = 0;

private:
    const std::vector<uint8_t> &bytes_;
};

// Bytes skipped by a write at an offset read as 0xCD until written, so
// that a part left out shows.
class MemorySink : public ByteSink {
public:
    explicit MemorySink(size_t room = SIZE_MAX) : room_(room) {}
    bool Write(const uint8_t *data, size_t n) override { return WriteAt(end_, data, n); }
    bool WriteAt(uint64_t offset, const uint8_t *data, size_t n) override {
        if (offset > room_ || n > room_ - offset) return false;
        if (offset + n > bytes.size()) bytes.resize(static_cast<size_t>(offset + n), 0xCD);
        std::copy_n(data, n, bytes.begin() + static_cast<ptrdiff_t>(offset));
        end_ = std::max<uint64_t>(end_, offset + n);
        return true;
    }
    std::vector<uint8_t> bytes;

private:
    size_t room_;
    uint64_t end_ = 0;
};

#endif
