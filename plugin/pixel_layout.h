// The byte order of a pixel in the host's rows. This is the one place that
// says which byte is which channel: rows are blue, green, red.
#ifndef ZK_REV_PIXEL_LAYOUT_H
#define ZK_REV_PIXEL_LAYOUT_H

constexpr int kBytesPerPixel = 3;
constexpr int kBlueByte = 0;
constexpr int kGreenByte = 1;
constexpr int kRedByte = 2;

// A channel mask has bit n set when byte n of every pixel is inverted.
constexpr unsigned kInvertBlueBit = 1u << kBlueByte;
constexpr unsigned kInvertGreenBit = 1u << kGreenByte;
constexpr unsigned kInvertRedBit = 1u << kRedByte;
constexpr unsigned kAllChannels = kInvertBlueBit | kInvertGreenBit | kInvertRedBit;

#endif
