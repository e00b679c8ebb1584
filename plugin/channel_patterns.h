// The XOR pattern of each channel mask, laid out over 128 bytes so that every
// kernel can load whole words or vectors of it: 96 bytes (the least common
// multiple of a pixel's 3 bytes and a 32-byte vector) from any of the three
// phases a row can be at. Built at compile time: one table of the eight
// patterns costs nothing per call.
#ifndef ZK_REV_CHANNEL_PATTERNS_H
#define ZK_REV_CHANNEL_PATTERNS_H

#include <stddef.h>
#include <stdint.h>

#include "plugin/pixel_layout.h"

constexpr int kPatternBytes = 128;

struct alignas(32) ChannelPattern {
    uint8_t bytes[kPatternBytes];
};

struct ChannelPatternTable {
    ChannelPattern mask[kAllChannels + 1];
};

constexpr ChannelPatternTable MakeChannelPatternTable() {
    ChannelPatternTable table{};
    for (unsigned m = 0; m <= kAllChannels; ++m)
        for (int i = 0; i < kPatternBytes; ++i)
            table.mask[m].bytes[i] = (m >> (i % kBytesPerPixel)) & 1u ? 0xFF : 0x00;
    return table;
}

extern const ChannelPatternTable kChannelPatterns;

// The pattern of a mask from phase 0.
inline const uint8_t *PatternOf(unsigned channelMask) {
    return kChannelPatterns.mask[channelMask & kAllChannels].bytes;
}

#endif
