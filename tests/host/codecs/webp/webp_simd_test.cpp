// libwebp's SSE2 and SSE4.1 functions are compiled in files of their own
// and chosen at run time by its CPU check (tests/wine/CMakeLists.txt checks
// the objects). This checks the choice itself, under Wine, on each target:
// the check finds both instruction sets where the processor has them, and
// the decoder's set-up then installs functions other than the plain C
// ones. libwebp redoes a set-up whenever its CPU check is replaced, so the
// plain, SSE2-only and detected choices are compared in one process.
#include <gtest/gtest.h>

#include "src/dsp/dsp.h"

namespace {

int NoSimd(CPUFeature) { return 0; }
int Sse2Only(CPUFeature feature) { return feature == kSSE2; }

struct Chosen {
    VP8DecIdct2 transform;  // SSE2 has its own
    VP8PredFunc horizontalLuma16;  // SSE4.1 has its own, after SSE2's
};

Chosen ChooseWith(VP8CPUInfo check) {
    VP8GetCPUInfo = check;
    VP8DspInit();
    return {VP8Transform, VP8PredLuma16[3]};
}

TEST(WebPSimd, TheCpuCheckChoosesSse2AndSse41) {
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "this processor has no SSE4.1";
    const VP8CPUInfo detected = VP8GetCPUInfo;
    ASSERT_NE(detected, nullptr);
    EXPECT_TRUE(detected(kSSE2));
    EXPECT_TRUE(detected(kSSE4_1));
    const Chosen plain = ChooseWith(NoSimd), sse2 = ChooseWith(Sse2Only), all = ChooseWith(detected);
    EXPECT_NE(sse2.transform, plain.transform);
    EXPECT_EQ(all.transform, sse2.transform);
    EXPECT_NE(all.horizontalLuma16, sse2.horizontalLuma16);
}

}  // namespace
