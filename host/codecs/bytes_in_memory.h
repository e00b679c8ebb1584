// A file already read into memory, as a ByteSource, for code that reads
// streamed files and whole ones alike.
#ifndef FILTERHOST_BYTES_IN_MEMORY_H
#define FILTERHOST_BYTES_IN_MEMORY_H

#include <cstring>
#include <vector>

#include "host/codecs/row_stream.h"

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

#endif
