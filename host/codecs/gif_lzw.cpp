#include "host/codecs/gif_lzw.h"

namespace {

// Codes go out least significant bit first, packed across byte edges.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<uint8_t> *out) : out_(out) {}
    void Put(uint32_t code, int width) {
        bits_ |= uint64_t{code} << count_;
        count_ += width;
        while (count_ >= 8) {
            out_->push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Flush() {
        if (count_ > 0) out_->push_back(static_cast<uint8_t>(bits_));
        bits_ = 0;
        count_ = 0;
    }

private:
    std::vector<uint8_t> *out_;
    uint64_t bits_ = 0;
    int count_ = 0;
};

}  // namespace

GifLzwCompressor::GifLzwCompressor() : successor_(size_t{kMostCodes} * 256, 0) {}

void GifLzwCompressor::Compress(const uint8_t *indices, size_t count, int minCodeSize, std::vector<uint8_t> *out) {
    const uint32_t clear = 1u << minCodeSize, end = clear + 1, firstFree = clear + 2;
    // The codes and the points where they widen as giflib writes them: a
    // code is written at the current width, which then grows when the
    // next free code no longer fits it; the table starts again (a clear
    // code) once code 4094 has been given out.
    uint32_t next = firstFree;
    int width = minCodeSize + 1;
    CodeWriter writer(out);
    out->reserve(out->size() + count / 2 + 16);
    writer.Put(clear, width);
    if (count == 0) {
        writer.Put(end, width);
        writer.Flush();
        return;
    }
    uint32_t current = indices[0];
    uint16_t *successor = successor_.data();
    for (size_t i = 1; i < count; ++i) {
        const uint8_t index = indices[i];
        const uint32_t string = current << 8 | index;
        uint16_t &slot = successor[string];
        const uint32_t found = slot;
        if (found >= firstFree && found < next && stringOf_[found] == string) {
            current = found;
            continue;
        }
        writer.Put(current, width);
        if (next >= (1u << width)) ++width;
        if (next >= kMostCodes - 1) {
            writer.Put(clear, width);
            next = firstFree;
            width = minCodeSize + 1;
        } else {
            slot = static_cast<uint16_t>(next);
            stringOf_[next] = string;
            ++next;
        }
        current = index;
    }
    writer.Put(current, width);
    if (next >= (1u << width)) ++width;
    writer.Put(end, width);
    writer.Flush();
}
