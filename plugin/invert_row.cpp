// Chooses the row kernel once, on first use rather than at load time, so
// nothing runs under the loader lock.
#include "plugin/invert_row.h"

#include "plugin/pixel_layout.h"

namespace {

const RowKernel *bestKernel = nullptr;
const RowKernel *kernelInUse = nullptr;

void ChooseOnce() {
    if (bestKernel != nullptr) return;
    bestKernel = &kRowKernels[0];
    for (const RowKernel &kernel : kRowKernels)
        if (kernel.cpuCanRun()) bestKernel = &kernel;
    kernelInUse = bestKernel;
}

}  // namespace

const RowKernel *BestRowKernel() {
    ChooseOnce();
    return bestKernel;
}

const RowKernel *UseRowKernel(const RowKernel *kernel) {
    ChooseOnce();
    kernelInUse = kernel != nullptr && kernel->cpuCanRun() ? kernel : bestKernel;
    return kernelInUse;
}

void InvertRow(uint8_t *row, int32_t pixels, unsigned channelMask) {
    if (pixels <= 0 || channelMask == 0) return;
    ChooseOnce();
    kernelInUse->invert(row, static_cast<size_t>(pixels) * kBytesPerPixel, channelMask);
}
