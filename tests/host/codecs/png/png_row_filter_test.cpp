// The adaptive row filter (png_row_filter.cpp), both ways it runs, against
// the filters written out from their definitions here: the same filter
// chosen, ties to the first, and the same bytes, for every pixel size, for
// rows shorter than a pixel, than a block of 16 and with a tail, on the first
// row (nothing above) and below another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "host/codecs/png/png_row_filter.h"

namespace {

int PaethOf(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Each filter's whole row, then the least sum of magnitudes, the first on a tie.
std::vector<uint8_t> Expected(const std::vector<uint8_t> &row, const std::vector<uint8_t> *above, int bpp) {
    const size_t n = row.size();
    std::vector<uint8_t> candidates[5];
    for (size_t i = 0; i < n; ++i) {
        const int x = row[i];
        const int a = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
        const int b = above ? (*above)[i] : 0;
        const int c = above && i >= static_cast<size_t>(bpp) ? (*above)[i - bpp] : 0;
        const int predicted[5] = {0, a, b, (a + b) / 2, PaethOf(a, b, c)};
        for (int f = 0; f < 5; ++f) candidates[f].push_back(static_cast<uint8_t>(x - predicted[f]));
    }
    int best = 0;
    long bestSum = -1;
    for (int f = 0; f < 5; ++f) {
        long sum = 0;
        for (uint8_t v : candidates[f]) sum += v < 128 ? v : 256 - v;
        if (bestSum < 0 || sum < bestSum) best = f, bestSum = sum;
    }
    std::vector<uint8_t> out{static_cast<uint8_t>(best)};
    out.insert(out.end(), candidates[best].begin(), candidates[best].end());
    return out;
}

// Rows that make each filter the best, and rows of ties.
enum class Pattern { kNoise, kSmallNoise, kAcross, kDown, kDiagonal, kFlat, kBright };

uint8_t Sample(Pattern pattern, size_t i, int y, std::mt19937 &random) {
    const int noise = static_cast<int>(random() % 256);
    switch (pattern) {
        case Pattern::kNoise: return static_cast<uint8_t>(noise);
        case Pattern::kSmallNoise: return static_cast<uint8_t>(noise % 4);  // many ties among the predictors
        case Pattern::kAcross: return static_cast<uint8_t>(i * 40 + noise % 3);  // rising along: sub
        case Pattern::kDown: return static_cast<uint8_t>((i * 97 % 251) + y * 3);  // each row the one above: up
        case Pattern::kDiagonal: return static_cast<uint8_t>(i * 5 + y * 7 + noise % 2);  // average or Paeth
        case Pattern::kFlat: return 0;  // every sum nought: none
        case Pattern::kBright: return static_cast<uint8_t>(200 + noise % 56);  // predictors above 255 in sum
    }
    return 0;
}

TEST(PngRowFilter, SameFilterAndBytesAsTheDefinitions) {
    const Pattern patterns[] = {Pattern::kNoise,    Pattern::kSmallNoise, Pattern::kAcross, Pattern::kDown,
                                Pattern::kDiagonal, Pattern::kFlat,       Pattern::kBright};
    const size_t lengths[] = {1, 2, 3, 4, 5, 15, 16, 17, 19, 20, 31, 32, 33, 47, 48, 64, 100, 301};
    std::mt19937 random(7);
    int chosen[5] = {};
    for (int bpp = 1; bpp <= 4; ++bpp)
        for (size_t length : lengths)
            for (Pattern pattern : patterns) {
                const size_t n = (length + bpp - 1) / bpp * bpp;
                std::vector<uint8_t> above(n), row(n);
                for (size_t i = 0; i < n; ++i) above[i] = Sample(pattern, i, 0, random);
                for (size_t i = 0; i < n; ++i) row[i] = Sample(pattern, i, 1, random);
                const std::vector<uint8_t> *const ups[] = {nullptr, &above};
                for (const std::vector<uint8_t> *up : ups) {
                    const std::vector<uint8_t> expected = Expected(row, up, bpp);
                    const uint8_t *upBytes = up ? up->data() : nullptr;
                    std::vector<uint8_t> fast(n + 1), portable(n + 1);
                    FilterPngRow(row.data(), upBytes, n, bpp, fast.data());
                    FilterPngRowPortable(row.data(), upBytes, n, bpp, portable.data());
                    SCOPED_TRACE(testing::Message() << "bpp " << bpp << ", " << n << " bytes, pattern "
                                                    << static_cast<int>(pattern)
                                                    << (up ? ", below a row" : ", first row"));
                    EXPECT_EQ(fast, expected);
                    EXPECT_EQ(portable, expected);
                    ++chosen[expected[0]];
                }
            }
    // Every filter won somewhere, so each one's bytes were compared.
    for (int f = 0; f < 5; ++f) EXPECT_GT(chosen[f], 0) << "filter " << f << " never chosen";
}

}  // namespace
