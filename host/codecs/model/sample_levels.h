// Samples of any depth brought to the 8 bits a plug-in sees: the nearest
// of the 256 levels, round(v * 255 / (2^bits - 1)). Every decoder narrows
// (or widens) through these, so that one file's pixels are the same
// whichever format carried them.
//
// Nearest, not the level below: the plug-in inverts the 8-bit level, and
// 255 - round(v * 255 / max) = round((max - v) * 255 / max), so the result
// is then also the nearest level to the inverse of the deep sample. No tie
// can arise: max is odd, and 2 * v * 255 is even.
#ifndef FILTERHOST_SAMPLE_LEVELS_H
#define FILTERHOST_SAMPLE_LEVELS_H

#include <stdint.h>

// v of `bits` bits (1 to 32), v <= 2^bits - 1.
constexpr uint8_t NearestLevel(uint64_t v, unsigned bits) {
    const uint64_t max = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((v * 510u + max) / (2u * max));
}

// The same for 16 bits, round(v / 257), without a division: it runs for
// every sample of a deep image.
constexpr uint8_t NearestLevel16(uint32_t v) { return static_cast<uint8_t>((v + 128u - ((v + 128u) >> 8)) >> 8); }

// Samples up to 16 bits wide, as deep decoders hand them over, in 32-bit
// arithmetic (a 64-bit division is a library call on 32-bit x86).
inline uint8_t NearestLevelDeep(uint32_t v, unsigned bits) {
    if (bits == 16) return NearestLevel16(v);
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 510u + max) / (2u * max));
}

// The same for samples whose largest value is any `max` from 1 to 65535,
// not only one less than a power of two: round(v * 255 / max), v <= max.
// An even max can give a tie, which goes to the level above.
constexpr uint8_t NearestLevelOfMax(uint32_t v, uint32_t max) {
    return static_cast<uint8_t>((v * 510u + max) / (2u * max));
}

#endif
