// Vector kernels for x86. They are compiled for their instruction set alone
// (target attributes) and only ever called after BestRowKernel has seen the
// CPU and the operating system support it, so a CPU without them never meets
// their instructions. Loads and stores are unaligned: the host's 32-bit
// callers guarantee only 4-byte stack alignment and the row buffer's address
// is not ours to choose, so nothing here assumes more.
#include "plugin/channel_patterns.h"
#include "plugin/invert_row.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace {
constexpr size_t kSse2Block = 48;   // 3 vectors of 16 bytes, 16 pixels
constexpr size_t kAvx2Block = 96;   // 3 vectors of 32 bytes, 32 pixels
}  // namespace

__attribute__((target("sse2"))) void InvertBytesSse2(uint8_t *bytes, size_t count,
                                                     unsigned channelMask) {
    const uint8_t *pattern = kChannelPatterns.mask[channelMask & kAllChannels].bytes;
    const __m128i p0 = _mm_load_si128(reinterpret_cast<const __m128i *>(pattern));
    const __m128i p1 = _mm_load_si128(reinterpret_cast<const __m128i *>(pattern + 16));
    const __m128i p2 = _mm_load_si128(reinterpret_cast<const __m128i *>(pattern + 32));
    size_t i = 0;
    for (; i + kSse2Block <= count; i += kSse2Block) {
        __m128i *v = reinterpret_cast<__m128i *>(bytes + i);
        __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1), c = _mm_loadu_si128(v + 2);
        _mm_storeu_si128(v, _mm_xor_si128(a, p0));
        _mm_storeu_si128(v + 1, _mm_xor_si128(b, p1));
        _mm_storeu_si128(v + 2, _mm_xor_si128(c, p2));
    }
    InvertBytesPortable(bytes + i, count - i, channelMask);
}

__attribute__((target("avx2"))) void InvertBytesAvx2(uint8_t *bytes, size_t count,
                                                     unsigned channelMask) {
    const uint8_t *pattern = kChannelPatterns.mask[channelMask & kAllChannels].bytes;
    const __m256i p0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(pattern));
    const __m256i p1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(pattern + 32));
    const __m256i p2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(pattern + 64));
    size_t i = 0;
    // Two blocks per turn keep six loads in flight ahead of their stores.
    for (; i + 2 * kAvx2Block <= count; i += 2 * kAvx2Block) {
        __m256i *v = reinterpret_cast<__m256i *>(bytes + i);
        __m256i a = _mm256_loadu_si256(v), b = _mm256_loadu_si256(v + 1);
        __m256i c = _mm256_loadu_si256(v + 2), d = _mm256_loadu_si256(v + 3);
        __m256i e = _mm256_loadu_si256(v + 4), f = _mm256_loadu_si256(v + 5);
        _mm256_storeu_si256(v, _mm256_xor_si256(a, p0));
        _mm256_storeu_si256(v + 1, _mm256_xor_si256(b, p1));
        _mm256_storeu_si256(v + 2, _mm256_xor_si256(c, p2));
        _mm256_storeu_si256(v + 3, _mm256_xor_si256(d, p0));
        _mm256_storeu_si256(v + 4, _mm256_xor_si256(e, p1));
        _mm256_storeu_si256(v + 5, _mm256_xor_si256(f, p2));
    }
    if (i + kAvx2Block <= count) {
        __m256i *v = reinterpret_cast<__m256i *>(bytes + i);
        __m256i a = _mm256_loadu_si256(v), b = _mm256_loadu_si256(v + 1), c = _mm256_loadu_si256(v + 2);
        _mm256_storeu_si256(v, _mm256_xor_si256(a, p0));
        _mm256_storeu_si256(v + 1, _mm256_xor_si256(b, p1));
        _mm256_storeu_si256(v + 2, _mm256_xor_si256(c, p2));
        i += kAvx2Block;
    }
    InvertBytesSse2(bytes + i, count - i, channelMask);
}

#else

void InvertBytesSse2(uint8_t *bytes, size_t count, unsigned channelMask) {
    InvertBytesPortable(bytes, count, channelMask);
}
void InvertBytesAvx2(uint8_t *bytes, size_t count, unsigned channelMask) {
    InvertBytesPortable(bytes, count, channelMask);
}

#endif
