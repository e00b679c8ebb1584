// The word kernel that the portable kernel is, and that the vector kernels
// hand their tails to.
#ifndef ZK_REV_INVERT_ROW_PORTABLE_H
#define ZK_REV_INVERT_ROW_PORTABLE_H

#include <stddef.h>
#include <stdint.h>

// XORs `count` bytes whose first byte matches pattern[0] with the repeating
// pattern, a 64-bit word at a time; the pattern may start at any phase
// (PatternOf(mask) + 0, 1 or 2).
void InvertBytesWithPattern(uint8_t *bytes, size_t count, const uint8_t *pattern);

#endif
