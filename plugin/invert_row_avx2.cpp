// The AVX2 kernel: 32-byte vectors. It is compiled for AVX2 alone (a target
// attribute) and only ever runs after its CPU check has passed, so a CPU
// without AVX2 never meets its instructions.
#include "plugin/row_kernels.h"

#if ZK_REV_X86
#include <immintrin.h>

#include "plugin/invert_row_portable.h"
#include "plugin/vector_row_start.h"

__attribute__((target("avx2"))) void InvertBytesAvx2(uint8_t *bytes, size_t count, unsigned channelMask) {
    constexpr size_t kBlock = 96;  // 3 vectors of 32 bytes, 32 pixels
    const VectorRowStart start = InvertUpToAlignment(bytes, count, channelMask, 32);
    const uint8_t *pattern = start.pattern;
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern + 32));
    const __m256i p2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern + 64));
    size_t i = start.offset;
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

#endif
