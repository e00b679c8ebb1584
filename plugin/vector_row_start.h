// The scalar start that every vector kernel shares. Nothing assumes the
// row's alignment, nor more than the 4-byte stack alignment that 32-bit
// Windows callers guarantee: the few bytes before the first aligned vector
// are done one by one, and the vectors then take the pattern from the phase
// the row has reached there.
#ifndef ZK_REV_VECTOR_ROW_START_H
#define ZK_REV_VECTOR_ROW_START_H

#include <stddef.h>
#include <stdint.h>

#include "plugin/channel_patterns.h"
#include "plugin/pixel_layout.h"

struct VectorRowStart {
    size_t offset;           // bytes already done; the first aligned vector starts here
    const uint8_t *pattern;  // the mask's pattern from that byte's phase
};

// Inverts the bytes before the first address that is a multiple of
// `alignment` (a power of two), or all `count` bytes if the row ends first.
inline VectorRowStart InvertUpToAlignment(uint8_t *bytes, size_t count, unsigned channelMask, size_t alignment) {
    const uint8_t *pattern = PatternOf(channelMask);
    size_t head = (alignment - (reinterpret_cast<uintptr_t>(bytes) & (alignment - 1))) & (alignment - 1);
    if (head > count) head = count;
    for (size_t k = 0; k < head; ++k) bytes[k] ^= pattern[k];
    return VectorRowStart{head, pattern + head % kBytesPerPixel};
}

#endif
