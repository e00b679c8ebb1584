// dav1d's x86 assembly is built on the Windows targets and installed by
// its own CPU check at run time (tests/wine/CMakeLists.txt checks the
// 32-bit objects). This checks the choice itself, under Wine, on each
// target: the check finds the processor's instruction sets, each set adds
// functions other than the plain C ones, and a mask of none gives those
// back.
#include <gtest/gtest.h>

extern "C" {
#include "src/cpu.h"
#include "src/itx.h"
#include "src/mc.h"
}

namespace {

struct Dav1dChosen {
    mct_fn intermediatePrediction;
    mc_fn prediction;
    itxfm_fn transform;
};

// dav1d's motion compensation and inverse transform tables, 8 bits a
// sample, set up under the CPU flags that `mask` leaves.
Dav1dChosen Dav1dChosenUnder(unsigned mask) {
    dav1d_set_cpu_flags_mask(mask);
    Dav1dMCDSPContext mc{};
    Dav1dInvTxfmDSPContext itx{};
    dav1d_mc_dsp_init_8bpc(&mc);
    dav1d_itx_dsp_init_8bpc(&itx, 8);
    dav1d_set_cpu_flags_mask(~0u);
    return {mc.mct[0], mc.mc[0], itx.itxfm_add[TX_8X8][DCT_DCT]};
}

TEST(Dav1dSimd, TheCpuCheckFindsTheInstructionSetsAndChoosesTheAssembly) {
    if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "this processor has no SSSE3";
    dav1d_init_cpu();
    const unsigned flags = dav1d_get_cpu_flags();
    EXPECT_TRUE(flags & DAV1D_X86_CPU_FLAG_SSE2);
    EXPECT_TRUE(flags & DAV1D_X86_CPU_FLAG_SSSE3);
    EXPECT_EQ((flags & DAV1D_X86_CPU_FLAG_SSE41) != 0, __builtin_cpu_supports("sse4.1") != 0);
#if defined(__x86_64__)
    EXPECT_EQ((flags & DAV1D_X86_CPU_FLAG_AVX2) != 0, __builtin_cpu_supports("avx2") != 0);
#else
    EXPECT_FALSE(flags & DAV1D_X86_CPU_FLAG_AVX2);  // dav1d's AVX2 code is 64-bit only
#endif
    const Dav1dChosen plain = Dav1dChosenUnder(0), sse2 = Dav1dChosenUnder(DAV1D_X86_CPU_FLAG_SSE2);
    const Dav1dChosen ssse3 = Dav1dChosenUnder(DAV1D_X86_CPU_FLAG_SSE2 | DAV1D_X86_CPU_FLAG_SSSE3);
    const Dav1dChosen all = Dav1dChosenUnder(~0u);
    EXPECT_NE(sse2.intermediatePrediction, plain.intermediatePrediction);
    EXPECT_EQ(sse2.prediction, plain.prediction);  // its final prediction starts at SSSE3
    EXPECT_NE(ssse3.prediction, plain.prediction);
    EXPECT_NE(ssse3.transform, plain.transform);
    EXPECT_NE(all.prediction, plain.prediction);
    EXPECT_NE(all.transform, plain.transform);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_NE(all.prediction, ssse3.prediction);
    }
#endif
}

}  // namespace
