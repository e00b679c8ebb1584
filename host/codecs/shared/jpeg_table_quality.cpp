#include "host/codecs/shared/jpeg_table_quality.h"

#include <math.h>

#include <algorithm>

namespace {

// libjpeg's standard luminance table, by whose scaling a JPEG's quality
// number is defined.
constexpr uint8_t kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,  64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

}  // namespace

// The quality whose scaled standard table has the sum of the first
// quantisation table in a JPEG stream (a DQT marker), or 0 when there is
// none. The order of the values does not change their sum.
int QualityOfTables(const std::vector<uint8_t> &stream) {
    for (size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] != 0xFF || stream[i + 1] != 0xDB) continue;
        const size_t table = i + 4;
        const bool wide = (stream[table] >> 4) != 0;
        const size_t end = table + 1 + 64 * (wide ? 2 : 1);
        if (end > stream.size()) return 0;
        long sum = 0, standard = 0;
        for (size_t k = 0; k < 64; ++k) {
            sum += wide ? (stream[table + 1 + 2 * k] << 8 | stream[table + 2 + 2 * k]) : stream[table + 1 + k];
            standard += kStandardLuminance[k];
        }
        const double scale = 100.0 * sum / standard;
        const double quality = scale <= 100.0 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
        return std::max(1, std::min(100, static_cast<int>(lround(quality))));
    }
    return 0;
}

