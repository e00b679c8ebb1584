// Takes typed values off the front of a fuzzer's input.
#ifndef ZK_REV_FUZZ_INPUT_H
#define ZK_REV_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Holds only a pointer into the caller's bytes, which must outlive it.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    // Missing bytes stay zero rather than causing an error: with the single byte 5 left, a
    // little-endian Take<int32_t>() gives 5, and later calls give 0.
    template <typename T>
    T Take() {
        T value{};
        const size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    std::string TakeString(size_t length) {
        const size_t n = length < size_ ? length : size_;
        std::string s(reinterpret_cast<const char *>(data_), n);
        data_ += n;
        size_ -= n;
        return s;
    }
    const uint8_t *rest() const { return data_; }
    size_t restSize() const { return size_; }

private:
    const uint8_t *data_;
    size_t size_;
};

#endif
