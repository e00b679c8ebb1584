// The plain kernel: three 64-bit words cover 24 bytes, eight whole pixels,
// so every block starts on a pixel and reuses the same three pattern words.
#include "plugin/channel_patterns.h"
#include "plugin/invert_row_portable.h"
#include "plugin/row_kernels.h"

namespace {

constexpr size_t kWordBlock = 3 * sizeof(uint64_t);

inline uint64_t LoadWord(const uint8_t *p) {
    uint64_t word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;
}

inline void StoreWord(uint8_t *p, uint64_t word) { __builtin_memcpy(p, &word, sizeof word); }

}  // namespace

void InvertBytesPortable(uint8_t *bytes, size_t count, unsigned channelMask) {
    InvertBytesWithPattern(bytes, count, PatternOf(channelMask));
}

void InvertBytesWithPattern(uint8_t *bytes, size_t count, const uint8_t *pattern) {
    const uint64_t p0 = LoadWord(pattern), p1 = LoadWord(pattern + 8), p2 = LoadWord(pattern + 16);
    size_t i = 0;
    for (; i + kWordBlock <= count; i += kWordBlock) {
        StoreWord(bytes + i, LoadWord(bytes + i) ^ p0);
        StoreWord(bytes + i + 8, LoadWord(bytes + i + 8) ^ p1);
        StoreWord(bytes + i + 16, LoadWord(bytes + i + 16) ^ p2);
    }
    // The tail is shorter than a block and starts at the pattern's own phase.
    for (size_t k = 0; i + k < count; ++k) bytes[i + k] ^= pattern[k];
}
