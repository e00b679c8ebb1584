/*
 * Asks cpuid, and for AVX2 also the XCR0 register, which vector kernels may run; builds for other
 * processors answer false.
 */
#include "plugin/cpu_features.h"

#if ZK_REV_X86
#include <cpuid.h>

namespace {

constexpr unsigned kEdxSse2 = 1u << 26;
constexpr unsigned kEcxOsxsave = 1u << 27;
constexpr unsigned kEcxAvx = 1u << 28;
constexpr unsigned kEbxAvx2 = 1u << 5;
constexpr unsigned kXcr0SseAndAvxState = 0x6;

unsigned long long ReadXcr0() {
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

}  // namespace

bool CpuHasSse2() {
    unsigned a, b, c, d;
    // __get_cpuid also checks that the CPU has the cpuid instruction at all.
    return __get_cpuid(1, &a, &b, &c, &d) && (d & kEdxSse2);
}

bool CpuHasAvx2() {
    unsigned a, b, c, d;
    // __cpuid_count does not check the highest leaf itself, so leaf 7 must be known to exist
    // first.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & kEcxOsxsave) || !(c & kEcxAvx)) return false;
    // xgetbv faults unless OSXSAVE is set, so this must follow that test. Both bits must be
    // present: 0x3 & 0x6 gives 0x2 and fails.
    if ((ReadXcr0() & kXcr0SseAndAvxState) != kXcr0SseAndAvxState) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & kEbxAvx2) != 0;
}

#else

bool CpuHasSse2() { return false; }
bool CpuHasAvx2() { return false; }

#endif
