// Inverting the chosen channels of one row in place: every chosen byte v
// becomes 255 - v, which is v XOR 0xFF. The channel mask (see
// pixel_layout.h) therefore turns into a repeating 3-byte XOR pattern, and
// the row is XORed with it a word or a vector at a time.
#ifndef ZK_REV_INVERT_ROW_H
#define ZK_REV_INVERT_ROW_H

#include <stdint.h>

#include "plugin/row_kernels.h"

// Inverts the channels in channelMask of `pixels` pixels at `row` with the
// kernel in use. Bits of channelMask beyond the three channels are ignored.
// Touches nothing when pixels <= 0 or channelMask is 0, and never a byte
// outside the 3 * pixels.
void InvertRow(uint8_t *row, int32_t pixels, unsigned channelMask);

// The widest kernel of kRowKernels that this CPU and operating system can
// run, found once.
const RowKernel *BestRowKernel();
// Makes InvertRow use `kernel`, or the best one when this CPU cannot run it;
// returns the kernel now in use. For tests and benchmarks, so the narrower
// paths run on machines that have wider ones.
const RowKernel *UseRowKernel(const RowKernel *kernel);

#endif
