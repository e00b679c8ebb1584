// Little-endian reads from a file in memory that can never run past its
// end: a read beyond it yields zero and marks the reader as overrun.
#ifndef FILTERHOST_BYTE_READER_H
#define FILTERHOST_BYTE_READER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

class ByteReader {
public:
    explicit ByteReader(const std::vector<uint8_t> &bytes, size_t position = 0)
        : data_(bytes.data()), size_(bytes.size()), position_(position) {}

    bool overrun() const { return overrun_; }
    size_t position() const { return position_; }
    size_t left() const { return position_ < size_ ? size_ - position_ : 0; }
    void Seek(size_t position) { position_ = position; }

    uint8_t U8() {
        if (position_ >= size_) {
            overrun_ = true;
            return 0;
        }
        return data_[position_++];
    }
    uint16_t U16() {
        const uint16_t low = U8();
        return static_cast<uint16_t>(low | (U8() << 8));
    }
    uint32_t U32() {
        const uint32_t low = U16();
        return low | (static_cast<uint32_t>(U16()) << 16);
    }
    // The next n bytes, or null (and overrun) when fewer are left.
    const uint8_t *Take(size_t n) {
        if (n > left()) {
            overrun_ = true;
            position_ = size_;
            return nullptr;
        }
        const uint8_t *p = data_ + position_;
        position_ += n;
        return p;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_;
    bool overrun_ = false;
};

#endif
