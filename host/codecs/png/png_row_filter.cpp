/*
 * Filters one row in two passes: the first sums the magnitudes of all five filters' output over
 * the whole row, the second writes the output of the filter with the least sum. FilterPngRow picks
 * the SSE2 path or the portable one, and both must give the same bytes. The SSE2 path uses the
 * scalar helpers for the bytes at either end of the row that its 16-byte blocks do not cover. A
 * change to a filter's arithmetic therefore has to be made in both the scalar and the vector code.
 */
#include "host/codecs/png/png_row_filter.h"

#include <cstdlib>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define PNG_ROW_FILTER_SSE2 1
#endif

namespace {

constexpr int kFilters = 5;  // none, sub, up, average, Paeth

// The neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c = 15 the
// estimate is 15, the distances are 5, 5 and 0, and c is returned.
uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Byte i of the row filtered with `filter`: a is the byte a pixel to the
// left, b the one above, c the one above a (0 where there is none).
uint8_t Filtered(int filter, int x, int a, int b, int c) {
    // The casts wrap modulo 256, which a decoder undoes by adding: 3 - 5 is stored as 254. The
    // average is summed as int, so a + b keeps its ninth bit.
    switch (filter) {
        case 0: return static_cast<uint8_t>(x);
        case 1: return static_cast<uint8_t>(x - a);
        case 2: return static_cast<uint8_t>(x - b);
        case 3: return static_cast<uint8_t>(x - ((a + b) >> 1));
        default: return static_cast<uint8_t>(x - Paeth(a, b, c));
    }
}

// The magnitude of a filtered byte read as signed.
unsigned Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

struct Neighbours {
    int a, b, c;
};

Neighbours At(const uint8_t *row, const uint8_t *up, size_t i, size_t bpp) {
    // Tested before i - bpp is used, since the subtraction would wrap for the first pixel's bytes.
    const bool left = i >= bpp;
    return {left ? row[i - bpp] : 0, up != nullptr ? up[i] : 0, left && up != nullptr ? up[i - bpp] : 0};
}

// The bytes [from, to) added to each filter's sum.
void AddSums(const uint8_t *row, const uint8_t *up, size_t from, size_t to, size_t bpp, uint64_t sums[kFilters]) {
    for (size_t i = from; i < to; ++i) {
        const Neighbours n = At(row, up, i, bpp);
        for (int f = 0; f < kFilters; ++f) sums[f] += Magnitude(Filtered(f, row[i], n.a, n.b, n.c));
    }
}

void Apply(int filter, const uint8_t *row, const uint8_t *up, size_t from, size_t to, size_t bpp, uint8_t *out) {
    for (size_t i = from; i < to; ++i) {
        const Neighbours n = At(row, up, i, bpp);
        out[i] = Filtered(filter, row[i], n.a, n.b, n.c);
    }
}

// The strict comparison keeps the lower filter number on a tie, so a row of zeros under zeros gets
// filter 0.
int Least(const uint64_t sums[kFilters]) {
    int best = 0;
    for (int f = 1; f < kFilters; ++f)
        if (sums[f] < sums[best]) best = f;
    return best;
}

#ifdef PNG_ROW_FILTER_SSE2

bool HasSse2() {
#ifdef __x86_64__
    // SSE2 is part of the x86-64 baseline, so only 32-bit processors are asked at run time.
    return true;
#else
    static const bool has = __builtin_cpu_supports("sse2");
    return has;
#endif
}

__attribute__((target("sse2"))) __m128i Abs16(__m128i v) {
    // The larger of v and -v. The inputs here stay within -510 to 510, so the negation cannot
    // overflow.
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Paeth's predictor of 16 bytes at once, in 16-bit lanes.
__attribute__((target("sse2"))) __m128i PaethHalf(__m128i a, __m128i b, __m128i c) {
    // With p = a + b - c, the differences reduce to p - a = b - c, p - b = a - c and p - c = a + b
    // - 2c. They need more than eight bits, hence the 16-bit lanes.
    const __m128i pa = Abs16(_mm_sub_epi16(b, c));
    const __m128i pb = Abs16(_mm_sub_epi16(a, c));
    const __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    // The compare gives only "greater than", so the scalar conditions are inverted. Equal
    // distances leave the mask clear, which keeps the tie order of Paeth.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bc = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
    return _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
}

__attribute__((target("sse2"))) __m128i PaethPredictor(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zero widens unsigned bytes to 16 bits, eight to each half.
    const __m128i low = PaethHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = PaethHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    // Each lane holds one of the input bytes, 0 to 255, so the saturating pack changes nothing.
    return _mm_packus_epi16(low, high);
}

// The five filters of 16 bytes at i (i >= bpp).
struct Block {
    __m128i filtered[kFilters];
};

__attribute__((target("sse2"))) Block FilterBlock(const uint8_t *row, const uint8_t *up, size_t i, size_t bpp) {
    // All loads are unaligned and take 16 bytes, so i + 16 must not pass the end of the row.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i - bpp));
    __m128i b = _mm_setzero_si128(), c = _mm_setzero_si128();
    if (up != nullptr) {
        b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(up + i));
        c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(up + i - bpp));
    }
    // The average rounded down: _mm_avg_epu8 rounds up where a + b is odd.
    const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    Block block;
    block.filtered[0] = x;
    block.filtered[1] = _mm_sub_epi8(x, a);
    block.filtered[2] = _mm_sub_epi8(x, b);
    block.filtered[3] = _mm_sub_epi8(x, average);
    block.filtered[4] = _mm_sub_epi8(x, PaethPredictor(a, b, c));
    return block;
}

// One filter of 16 bytes at i, the others not worked out.
__attribute__((target("sse2"))) __m128i FilterOne(int filter, const uint8_t *row, const uint8_t *up, size_t i,
                                                  size_t bpp) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
    if (filter == 0) return x;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i - bpp));
    if (filter == 1) return _mm_sub_epi8(x, a);
    // The remaining filters come from the same arithmetic that was summed, so the bytes written
    // are the ones the choice was based on.
    const Block block = FilterBlock(row, up, i, bpp);
    return block.filtered[filter];
}

__attribute__((target("sse2"))) void FilterRowSse2(const uint8_t *row, const uint8_t *up, size_t n, size_t bpp,
                                                   uint8_t *out) {
    uint64_t sums[kFilters] = {0, 0, 0, 0, 0};
    const size_t head = n < bpp ? n : bpp;
    // The blocks cover [head, end). With n = 100 and bpp = 3, head is 3 and end is 3 + 96 = 99,
    // which leaves one byte for the scalar code.
    const size_t end = head + (n - head) / 16 * 16;
    AddSums(row, up, 0, head, bpp, sums);
    AddSums(row, up, end, n, bpp, sums);
    const __m128i zero = _mm_setzero_si128();
    __m128i total[kFilters];
    for (auto &t : total) t = zero;
    for (size_t i = head; i < end; i += 16) {
        const Block block = FilterBlock(row, up, i, bpp);
        for (int f = 0; f < kFilters; ++f) {
            const __m128i v = block.filtered[f];
            // The unsigned minimum of v and -v equals Magnitude: 254 gives min(254, 2) = 2, and
            // 128 stays 128.
            const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(zero, v));
            // The sum of absolute differences from zero adds eight bytes into each 64-bit half, so
            // the totals have room for long rows.
            total[f] = _mm_add_epi64(total[f], _mm_sad_epu8(magnitude, zero));
        }
    }
    for (int f = 0; f < kFilters; ++f) {
        alignas(16) uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(halves), total[f]);
        sums[f] += halves[0] + halves[1];
    }
    const int best = Least(sums);
    out[0] = static_cast<uint8_t>(best);
    // After the type byte, out + i lines up with row + i.
    ++out;
    Apply(best, row, up, 0, head, bpp, out);
    Apply(best, row, up, end, n, bpp, out);
    // Neighbours are read from the unfiltered row while `out` is written, so the two must not
    // overlap.
    for (size_t i = head; i < end; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), FilterOne(best, row, up, i, bpp));
}

#endif

}  // namespace

void FilterPngRowPortable(const uint8_t *row, const uint8_t *above, size_t n, int pixelBytes, uint8_t *out) {
    const size_t bpp = static_cast<size_t>(pixelBytes);
    uint64_t sums[kFilters] = {0, 0, 0, 0, 0};
    AddSums(row, above, 0, n, bpp, sums);
    const int best = Least(sums);
    out[0] = static_cast<uint8_t>(best);
    // `out` needs room for n + 1 bytes, the filter type included.
    Apply(best, row, above, 0, n, bpp, out + 1);
}

void FilterPngRow(const uint8_t *row, const uint8_t *above, size_t n, int pixelBytes, uint8_t *out) {
#ifdef PNG_ROW_FILTER_SSE2
    if (HasSse2()) {
        FilterRowSse2(row, above, n, static_cast<size_t>(pixelBytes), out);
        return;
    }
#endif
    FilterPngRowPortable(row, above, n, pixelBytes, out);
}
