// libde265's SSE2/SSSE3/SSE4.1 functions are built on the Windows targets
// and installed by its own CPU check at run time (tests/wine/CMakeLists.txt
// checks the 32-bit objects). This checks the choice itself, under Wine,
// on each target: where the processor has SSE4.1, a decoder's function
// table holds functions other than the plain C ones, which the scalar
// setting gives back.
#include <gtest/gtest.h>

#include <memory>

#include <libde265/de265.h>
#include <libde265/decctx.h>

namespace {

struct De265Deleter {
    void operator()(de265_decoder_context *decoder) const { de265_free_decoder(decoder); }
};

// A decoder's table after its own set-up for `level` (through the public
// parameter; de265_new_decoder hands out its decoder_context).
acceleration_functions De265Chosen(de265_acceleration level) {
    const std::unique_ptr<de265_decoder_context, De265Deleter> decoder(de265_new_decoder());
    de265_set_parameter_int(decoder.get(), DE265_DECODER_PARAM_ACCELERATION_CODE, level);
    return reinterpret_cast<decoder_context *>(decoder.get())->acceleration;
}

TEST(Libde265Simd, TheCpuCheckChoosesItsSse41Functions) {
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "this processor has no SSE4.1";
    const acceleration_functions plain = De265Chosen(de265_acceleration_SCALAR);
    const acceleration_functions chosen = De265Chosen(de265_acceleration_AUTO);
    EXPECT_NE(chosen.transform_add_8[1], plain.transform_add_8[1]);  // 8x8 inverse transform and add
    EXPECT_NE(chosen.put_hevc_qpel_8[1][1], plain.put_hevc_qpel_8[1][1]);  // motion compensation
    EXPECT_NE(chosen.put_unweighted_pred_8, plain.put_unweighted_pred_8);
}

}  // namespace
