// Every row kernel this CPU can run, against the straightforward loop, on a
// table of widths that covers each block size, its multiples and the tails
// around them, for all eight channel choices.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <random>
#include <vector>

#include "plugin/invert_row.h"
#include "tests/support/reference_inversion.h"

// Test names and messages show a kernel by its name.
void PrintTo(const RowKernel *kernel, std::ostream *out) { *out << (kernel != nullptr ? kernel->name : "none"); }

namespace {

std::vector<int32_t> Widths() {
    std::vector<int32_t> widths;
    for (int32_t w = 0; w <= 100; ++w) widths.push_back(w);
    // Blocks are 8 pixels (words), 16 (SSE2), 32 and 64 (AVX2).
    for (int32_t block : {8, 16, 32, 64})
        for (int32_t k : {2, 3, 5, 7, 16})
            for (int32_t d : {-1, 0, 1}) widths.push_back(block * k + d);
    for (int32_t w : {640, 4095, 4096, 4097, 16383, 65536 + 7}) widths.push_back(w);
    return widths;
}

constexpr size_t kGuard = 128;  // untouchable bytes before and after the row

class InvertRowTest : public ::testing::TestWithParam<const RowKernel *> {
protected:
    void SetUp() override {
        if (!GetParam()->cpuCanRun()) GTEST_SKIP() << "this CPU cannot run the kernel";
        ASSERT_EQ(UseRowKernel(GetParam()), GetParam());
    }
    void TearDown() override { UseRowKernel(BestRowKernel()); }
};

TEST_P(InvertRowTest, MatchesStraightforwardLoopAndTouchesNothingElse) {
    std::mt19937 rng(12345);
    for (int32_t width : Widths()) {
        const size_t rowBytes = 3 * static_cast<size_t>(width);
        std::vector<uint8_t> original(kGuard + rowBytes + kGuard);
        for (auto &b : original) b = static_cast<uint8_t>(rng());
        for (unsigned mask = 0; mask < 8; ++mask) {
            std::vector<uint8_t> actual = original, expected = original;
            InvertRow(actual.data() + kGuard, width, mask);
            ReferenceInvertRow(expected.data() + kGuard, width, ChoiceOfMask(mask));
            ASSERT_EQ(actual, expected) << "width " << width << ", mask " << mask;
        }
    }
}

TEST_P(InvertRowTest, UnalignedRowsMatchToo) {
    std::mt19937 rng(777);
    const int32_t width = 1000;
    for (size_t offset = 0; offset < 32; ++offset) {
        std::vector<uint8_t> original(offset + 3 * width + kGuard);
        for (auto &b : original) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> actual = original, expected = original;
        InvertRow(actual.data() + offset, width, 5);
        ReferenceInvertRow(expected.data() + offset, width, ChoiceOfMask(5));
        ASSERT_EQ(actual, expected) << "offset " << offset;
    }
}

TEST_P(InvertRowTest, NonPositiveWidthTouchesNothing) {
    std::vector<uint8_t> bytes(64, 0x5A);
    for (int32_t width : {0, -1, -33, INT32_MIN}) {
        InvertRow(bytes.data() + 32, width, 7);
        EXPECT_EQ(bytes, std::vector<uint8_t>(64, 0x5A)) << "width " << width;
    }
}

std::vector<const RowKernel *> EveryKernel() {
    std::vector<const RowKernel *> kernels;
    for (const RowKernel &kernel : kRowKernels) kernels.push_back(&kernel);
    return kernels;
}

INSTANTIATE_TEST_SUITE_P(Kernels, InvertRowTest, ::testing::ValuesIn(EveryKernel()),
                         [](const ::testing::TestParamInfo<const RowKernel *> &info) { return info.param->name; });

// The widest kernel this CPU runs is in use unless a test forces another,
// and a kernel the CPU cannot run is never put in use.
bool unrunnableKernelRan = false;

TEST(RowKernelChoice, WidestTheCpuRunsAndNothingItCannot) {
    const RowKernel *best = BestRowKernel();
    ASSERT_TRUE(best->cpuCanRun());
    for (const RowKernel *wider = best + 1; wider != std::end(kRowKernels); ++wider)
        EXPECT_FALSE(wider->cpuCanRun()) << wider->name << " runs here, but " << best->name << " was chosen";
#if defined(__x86_64__)
    EXPECT_NE(best, &kRowKernels[0]) << "x86-64 always has SSE2";
#endif

    EXPECT_EQ(UseRowKernel(&kRowKernels[0]), &kRowKernels[0]);
    const RowKernel unrunnable{
        "unrunnable", [](uint8_t *, size_t, unsigned) { unrunnableKernelRan = true; }, [] { return false; }};
    for (const RowKernel *refused : {&unrunnable, static_cast<const RowKernel *>(nullptr)}) {
        EXPECT_EQ(UseRowKernel(refused), best);
        std::vector<uint8_t> pixel = {1, 2, 3};
        InvertRow(pixel.data(), 1, 7);
        EXPECT_EQ(pixel, (std::vector<uint8_t>{254, 253, 252}));
    }
    EXPECT_FALSE(unrunnableKernelRan);
}

}  // namespace
