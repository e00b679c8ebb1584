// Inverting the chosen channels of one row in place: every chosen byte v
// becomes 255 - v, which is v XOR 0xFF. The channel mask (see
// pixel_layout.h) therefore turns into a repeating 3-byte XOR pattern, and
// the row is XORed with it a word or a vector at a time.
#ifndef ZK_REV_INVERT_ROW_H
#define ZK_REV_INVERT_ROW_H

#include <stddef.h>
#include <stdint.h>

// The kernels, narrowest first. Each handles any length and alignment: the
// vector ones do a few bytes singly up to an aligned address, whole blocks
// of vectors, and hand the tail to the word kernel.
enum RowKernel {
    kRowKernelPortable = 0,  // machine words, any CPU
    kRowKernelSse2 = 1,      // 16-byte vectors
    kRowKernelAvx2 = 2,      // 32-byte vectors
};

// Inverts the channels in channelMask of `pixels` pixels at `row` with the
// active kernel. Touches nothing when pixels <= 0 or channelMask is 0, and
// never a byte outside the 3 * pixels.
void InvertRow(uint8_t *row, int32_t pixels, unsigned channelMask);

// The widest kernel this CPU and operating system can run, found once.
RowKernel BestRowKernel();
// Makes InvertRow use `kernel`, or the best available when that is wider
// than the CPU allows; returns the kernel now in use. For tests and
// benchmarks, so the narrower paths run on machines that have wider ones.
RowKernel UseRowKernel(RowKernel kernel);
RowKernel ActiveRowKernel();

// Each kernel directly, on bytes that start on a pixel.
void InvertBytesPortable(uint8_t *bytes, size_t count, unsigned channelMask);
void InvertBytesSse2(uint8_t *bytes, size_t count, unsigned channelMask);
void InvertBytesAvx2(uint8_t *bytes, size_t count, unsigned channelMask);

#endif
