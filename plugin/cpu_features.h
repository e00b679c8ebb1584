// What the CPU and the operating system let the vector kernels use.
#ifndef ZK_REV_CPU_FEATURES_H
#define ZK_REV_CPU_FEATURES_H

bool CpuHasSse2();
// AVX2 needs the instructions and an operating system that saves the
// 256-bit registers across task switches (XCR0 bits 1 and 2).
bool CpuHasAvx2();

#endif
