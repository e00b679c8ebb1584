// What the CPU and the operating system let the vector kernels use.
#ifndef ZK_REV_CPU_FEATURES_H
#define ZK_REV_CPU_FEATURES_H

#if defined(__i386__) || defined(__x86_64__)
#define ZK_REV_X86 1
#else
#define ZK_REV_X86 0
#endif

// For code that asks nothing of the CPU beyond what the build targets.
inline bool AnyCpu() { return true; }

bool CpuHasSse2();
// AVX2 needs the instructions and an operating system that saves the
// 256-bit registers across task switches (XCR0 bits 1 and 2).
bool CpuHasAvx2();

#endif
