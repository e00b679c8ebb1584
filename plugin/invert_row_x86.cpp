// Vector kernels for x86. They are compiled for their instruction set alone
// (target attributes) and only ever called after BestRowKernel has seen the
// CPU and the operating system support it, so a CPU without them never meets
// their instructions. Nothing here assumes the row's alignment, nor more than
// the 4-byte stack alignment that 32-bit Windows callers guarantee: the few
// bytes before the first aligned vector are done one by one, and the
// pattern is then loaded from the phase the row has reached.
#include "plugin/channel_patterns.h"
#include "plugin/invert_row.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace {

// Bytes to do one by one before `bytes` reaches a multiple of `alignment`.
inline size_t HeadBytes(const uint8_t *bytes, size_t count, size_t alignment) {
    const size_t head = (alignment - (reinterpret_cast<uintptr_t>(bytes) & (alignment - 1))) & (alignment - 1);
    return head < count ? head : count;
}

inline void InvertHead(uint8_t *bytes, size_t head, const uint8_t *pattern) {
    for (size_t k = 0; k < head; ++k) bytes[k] ^= pattern[k];
}

}  // namespace

__attribute__((target("sse2"))) void InvertBytesSse2(uint8_t *bytes, size_t count, unsigned channelMask) {
    constexpr size_t kBlock = 48;  // 3 vectors of 16 bytes, 16 pixels
    const size_t head = HeadBytes(bytes, count, 16);
    InvertHead(bytes, head, PatternOf(channelMask));
    const uint8_t *pattern = PatternOf(channelMask) + head % 3;
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern + 16));
    const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern + 32));
    size_t i = head;
    for (; i + kBlock <= count; i += kBlock) {
        __m128i *v = reinterpret_cast<__m128i *>(bytes + i);
        __m128i a = _mm_load_si128(v), b = _mm_load_si128(v + 1), c = _mm_load_si128(v + 2);
        _mm_store_si128(v, _mm_xor_si128(a, p0));
        _mm_store_si128(v + 1, _mm_xor_si128(b, p1));
        _mm_store_si128(v + 2, _mm_xor_si128(c, p2));
    }
    InvertBytesWithPattern(bytes + i, count - i, pattern);
}

__attribute__((target("avx2"))) void InvertBytesAvx2(uint8_t *bytes, size_t count, unsigned channelMask) {
    constexpr size_t kBlock = 96;  // 3 vectors of 32 bytes, 32 pixels
    const size_t head = HeadBytes(bytes, count, 32);
    InvertHead(bytes, head, PatternOf(channelMask));
    const uint8_t *pattern = PatternOf(channelMask) + head % 3;
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern + 32));
    const __m256i p2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern + 64));
    size_t i = head;
    // Two blocks per turn keep six loads in flight ahead of their stores.
    for (; i + 2 * kBlock <= count; i += 2 * kBlock) {
        __m256i *v = reinterpret_cast<__m256i *>(bytes + i);
        __m256i a = _mm256_load_si256(v), b = _mm256_load_si256(v + 1), c = _mm256_load_si256(v + 2);
        __m256i d = _mm256_load_si256(v + 3), e = _mm256_load_si256(v + 4), f = _mm256_load_si256(v + 5);
        _mm256_store_si256(v, _mm256_xor_si256(a, p0));
        _mm256_store_si256(v + 1, _mm256_xor_si256(b, p1));
        _mm256_store_si256(v + 2, _mm256_xor_si256(c, p2));
        _mm256_store_si256(v + 3, _mm256_xor_si256(d, p0));
        _mm256_store_si256(v + 4, _mm256_xor_si256(e, p1));
        _mm256_store_si256(v + 5, _mm256_xor_si256(f, p2));
    }
    if (i + kBlock <= count) {
        __m256i *v = reinterpret_cast<__m256i *>(bytes + i);
        __m256i a = _mm256_load_si256(v), b = _mm256_load_si256(v + 1), c = _mm256_load_si256(v + 2);
        _mm256_store_si256(v, _mm256_xor_si256(a, p0));
        _mm256_store_si256(v + 1, _mm256_xor_si256(b, p1));
        _mm256_store_si256(v + 2, _mm256_xor_si256(c, p2));
        i += kBlock;
    }
    InvertBytesWithPattern(bytes + i, count - i, pattern);
}

#else

void InvertBytesSse2(uint8_t *bytes, size_t count, unsigned channelMask) {
    InvertBytesPortable(bytes, count, channelMask);
}
void InvertBytesAvx2(uint8_t *bytes, size_t count, unsigned channelMask) {
    InvertBytesPortable(bytes, count, channelMask);
}

#endif
