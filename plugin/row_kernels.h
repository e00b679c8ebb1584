// The row kernels, narrowest first. Each inverts the channels in a mask on
// `count` bytes that start on a pixel, in place, and handles any length and
// alignment. InvertRow runs the widest one this CPU can run; the tests, the
// fuzzer and the benchmark run every one of them, so a kernel is added here,
// as a row and its declaration, and in a file of its own.
#ifndef ZK_REV_ROW_KERNELS_H
#define ZK_REV_ROW_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include "plugin/cpu_features.h"

using RowKernelFunction = void (*)(uint8_t *bytes, size_t count, unsigned channelMask);

struct RowKernel {
    const char *name;  // as the tests and the benchmark report it
    RowKernelFunction invert;
    bool (*cpuCanRun)();  // asks the CPU and the operating system
};

void InvertBytesPortable(uint8_t *bytes, size_t count, unsigned channelMask);
#if ZK_REV_X86
void InvertBytesSse2(uint8_t *bytes, size_t count, unsigned channelMask);
void InvertBytesAvx2(uint8_t *bytes, size_t count, unsigned channelMask);
#endif

inline constexpr RowKernel kRowKernels[] = {
    {"portable", InvertBytesPortable, AnyCpu},  // machine words
#if ZK_REV_X86
    {"sse2", InvertBytesSse2, CpuHasSse2},  // 16-byte vectors
    {"avx2", InvertBytesAvx2, CpuHasAvx2},  // 32-byte vectors
#endif
};

#endif
