// The SSE2 kernel: 16-byte vectors. It is compiled for SSE2 alone (a target
// attribute) and only ever runs after its CPU check has passed, so a CPU
// without SSE2 never meets its instructions.
#include "plugin/row_kernels.h"

#if ZK_REV_X86
#include <immintrin.h>

#include "plugin/invert_row_portable.h"
#include "plugin/vector_row_start.h"

__attribute__((target("sse2"))) void InvertBytesSse2(uint8_t *bytes, size_t count, unsigned channelMask) {
    constexpr size_t kBlock = 48;  // 3 vectors of 16 bytes, 16 pixels
    const VectorRowStart start = InvertUpToAlignment(bytes, count, channelMask, 16);
    const uint8_t *pattern = start.pattern;
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern + 16));
    const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern + 32));
    size_t i = start.offset;
    for (; i + kBlock <= count; i += kBlock) {
        __m128i *v = reinterpret_cast<__m128i *>(bytes + i);
        __m128i a = _mm_load_si128(v), b = _mm_load_si128(v + 1), c = _mm_load_si128(v + 2);
        _mm_store_si128(v, _mm_xor_si128(a, p0));
        _mm_store_si128(v + 1, _mm_xor_si128(b, p1));
        _mm_store_si128(v + 2, _mm_xor_si128(c, p2));
    }
    InvertBytesWithPattern(bytes + i, count - i, pattern);
}

#endif
