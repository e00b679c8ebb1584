// Every row kernel against memcpy of the same bytes, the straightforward
// loop and OpenCV, on the same rows in one run. bench/report.py turns the
// results into ratios; it finds the kernels' names in the output's context.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "bench/straightforward_loop.h"
#include "plugin/invert_row.h"
#include "plugin/pixel_layout.h"
#include "plugin/zk_rev.h"

namespace {

struct Choice {
    int red, green, blue;
};
const Choice kChoices[] = {{1, 0, 0}, {0, 1, 1}, {1, 1, 1}};
// In pixels; at three bytes each, the rows run from 1,920 to 196,608 bytes.
const int kWidths[] = {640, 4096, 16384, 65536};

unsigned MaskOf(Choice c) {
    return (c.red ? kInvertRedBit : 0u) | (c.green ? kInvertGreenBit : 0u) | (c.blue ? kInvertBlueBit : 0u);
}

// The spare bytes follow the pixels, as in the buffer a host is given; they are filled too but not
// counted in the throughput.
std::vector<uint8_t> Row(int width) {
    std::vector<uint8_t> row(3 * static_cast<size_t>(width) + ZK_REV_ROW_SPARE_BYTES);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + 3);
    return row;
}

// Counts each row once per iteration, so memcpy's reading and writing of the same row are not
// added together. The cast comes first so that the product is computed in 64 bits.
void SetBytes(benchmark::State &state, int width) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 * width);
}

// InvertRow takes no kernel argument: it runs whichever one UseRowKernel last selected. Any return
// other than the requested kernel counts as a refusal, and the benchmark is skipped rather than
// timing another kernel under this name.
void Kernel(benchmark::State &state, const RowKernel *kernel, Choice choice) {
    const int width = static_cast<int>(state.range(0));
    if (UseRowKernel(kernel) != kernel) {
        state.SkipWithError("this CPU cannot run the kernel");
        return;
    }
    std::vector<uint8_t> row = Row(width);
    for (auto _ : state) {
        // Works in place, so every second iteration restores the row; ClobberMemory makes the
        // compiler treat the stored bytes as read, so that it keeps the stores.
        InvertRow(row.data(), width, MaskOf(choice));
        benchmark::ClobberMemory();
    }
    SetBytes(state, width);
    // The selection outlives this function, so the default choice is put back for whatever runs
    // next.
    UseRowKernel(BestRowKernel());
}

void Memcpy(benchmark::State &state) {
    const int width = static_cast<int>(state.range(0));
    std::vector<uint8_t> from = Row(width), to = Row(width);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), 3 * static_cast<size_t>(width));
        benchmark::ClobberMemory();
    }
    SetBytes(state, width);
}

void Straightforward(benchmark::State &state, Choice c) {
    const int width = static_cast<int>(state.range(0));
    std::vector<uint8_t> row = Row(width);
    for (auto _ : state) {
        StraightforwardInvert(row.data(), width, c.red, c.green, c.blue);
        benchmark::ClobberMemory();
    }
    SetBytes(state, width);
}

// In the pixels' byte order, blue first: choice 1, 0, 0 gives (0, 0, 255). XOR with 255 equals 255
// - v (200 becomes 55), and XOR with 0 leaves the byte alone.
cv::Scalar ScalarOf(Choice c) { return cv::Scalar(c.blue ? 255 : 0, c.green ? 255 : 0, c.red ? 255 : 0); }

void OpenCvXorScalar(benchmark::State &state, Choice c) {
    const int width = static_cast<int>(state.range(0));
    std::vector<uint8_t> bytes = Row(width);
    // The Mat only wraps the vector's memory, so bytes must stay alive and unresized while row is
    // in use.
    cv::Mat row(1, width, CV_8UC3, bytes.data());
    const cv::Scalar scalar = ScalarOf(c);
    for (auto _ : state) {
        cv::bitwise_xor(row, scalar, row);
        benchmark::ClobberMemory();
    }
    SetBytes(state, width);
}

// The mask is a whole row of the scalar, built before timing starts, so the loop measures an XOR
// of two arrays.
void OpenCvXorMaskRow(benchmark::State &state, Choice c) {
    const int width = static_cast<int>(state.range(0));
    std::vector<uint8_t> bytes = Row(width);
    cv::Mat row(1, width, CV_8UC3, bytes.data());
    cv::Mat mask(1, width, CV_8UC3, ScalarOf(c));
    for (auto _ : state) {
        cv::bitwise_xor(row, mask, row);
        benchmark::ClobberMemory();
    }
    SetBytes(state, width);
}

// Flips every byte, so it is comparable only with choice 111, the name it is registered under.
void OpenCvNot(benchmark::State &state) {
    const int width = static_cast<int>(state.range(0));
    std::vector<uint8_t> bytes = Row(width);
    cv::Mat row(1, width, CV_8UC3, bytes.data());
    for (auto _ : state) {
        cv::bitwise_not(row, row);
        benchmark::ClobberMemory();
    }
    SetBytes(state, width);
}

// Choice 0, 1, 1 of "straightforward" becomes "straightforward/011"; the library then appends the
// width, as in "/640".
std::string Name(const char *what, Choice c) {
    return std::string(what) + "/" + std::to_string(c.red) + std::to_string(c.green) + std::to_string(c.blue);
}

void Register() {
    std::string names;
    for (const RowKernel &kernel : kRowKernels) names += std::string(names.empty() ? "" : " ") + kernel.name;
    benchmark::AddCustomContext("row_kernels", names);
    auto widths = [](benchmark::internal::Benchmark *b) {
        for (int w : kWidths) b->Arg(w);
    };
    benchmark::RegisterBenchmark("memcpy", Memcpy)->Apply(widths);
    benchmark::RegisterBenchmark("opencv_not/111", OpenCvNot)->Apply(widths);
    for (Choice c : kChoices) {
        // Iterating by reference matters: &kernel must point into kRowKernels, because the
        // benchmark uses it only after Register has returned.
        for (const RowKernel &kernel : kRowKernels)
            benchmark::RegisterBenchmark(Name(kernel.name, c).c_str(), Kernel, &kernel, c)->Apply(widths);
        benchmark::RegisterBenchmark(Name("straightforward", c).c_str(), Straightforward, c)->Apply(widths);
        benchmark::RegisterBenchmark(Name("opencv_xor_scalar", c).c_str(), OpenCvXorScalar, c)->Apply(widths);
        benchmark::RegisterBenchmark(Name("opencv_xor_mask_row", c).c_str(), OpenCvXorMaskRow, c)->Apply(widths);
    }
}

}  // namespace

int main(int argc, char **argv) {
    cv::setNumThreads(1);  // one core, like the plug-in
    // Only records the benchmarks, so it must come before RunSpecifiedBenchmarks.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
