#include "host/codecs/gif/gif_lzw.h"

#include <algorithm>

namespace {

// Codes go out least significant bit first, packed across byte edges,
// into room made beforehand: a code is 12 bits at most, and no more codes
// are written than there are indices, plus three.
class CodeWriter {
public:
    explicit CodeWriter(uint8_t *to) : to_(to) {}
    void Put(uint32_t code, int width) {
        // Fewer than 8 bits wait here between codes, so 32 hold them all.
        bits_ |= code << count_;
        count_ += width;
        while (count_ >= 8) {
            *to_++ = static_cast<uint8_t>(bits_);
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    uint8_t *Flush() {
        if (count_ > 0) *to_++ = static_cast<uint8_t>(bits_);
        return to_;
    }

private:
    uint8_t *to_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

}  // namespace

// A string's first slot: Fibonacci hashing of its 20 bits.
inline size_t SlotOf(uint32_t string) { return (string * 2654435761u) >> 18; }

GifLzwCompressor::GifLzwCompressor() : slots_(kSlots, 0) {}

void GifLzwCompressor::Compress(const uint8_t *indices, size_t count, int minCodeSize, std::vector<uint8_t> *out) {
    const uint32_t clear = 1u << minCodeSize, end = clear + 1, firstFree = clear + 2;
    const size_t start = out->size();
    // Each code stands for one index or more; a clear code comes every 3838
    // codes or so, and one each before the first and the end code.
    out->resize(start + (count + count / 1024 + 4) * 3 / 2 + 1);
    CodeWriter writer(out->data() + start);
    // The codes and the points where they widen as giflib writes them: a
    // code is written at the current width, which then grows when the
    // next free code no longer fits it; the table starts again (a clear
    // code) once code 4094 has been given out.
    uint32_t next = firstFree;
    int width = minCodeSize + 1;
    uint32_t *slots = slots_.data();
    std::fill(slots, slots + kSlots, 0u);
    writer.Put(clear, width);
    if (count > 0) {
        uint32_t current = indices[0];
        for (size_t i = 1; i < count; ++i) {
            const uint32_t string = current << 8 | indices[i];
            size_t slot = SlotOf(string);
            uint32_t held;
            while ((held = slots[slot]) != 0 && held >> 12 != string) slot = (slot + 1) & (kSlots - 1);
            if (held != 0) {
                current = held & 0xFFF;
                continue;
            }
            writer.Put(current, width);
            if (next >= (1u << width)) ++width;
            if (next >= kMostCodes - 1) {
                writer.Put(clear, width);
                next = firstFree;
                width = minCodeSize + 1;
                std::fill(slots, slots + kSlots, 0u);
            } else {
                slots[slot] = string << 12 | next;
                ++next;
            }
            current = indices[i];
        }
        writer.Put(current, width);
        if (next >= (1u << width)) ++width;
    }
    writer.Put(end, width);
    out->resize(static_cast<size_t>(writer.Flush() - out->data()));
}
