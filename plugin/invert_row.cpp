// Chooses the row kernel once, on first use rather than at load time, so
// nothing runs under the loader lock.
#include "plugin/invert_row.h"

#include "plugin/cpu_features.h"
#include "plugin/pixel_layout.h"

namespace {

using Kernel = void (*)(uint8_t *, size_t, unsigned);

const Kernel kKernels[] = {InvertBytesPortable, InvertBytesSse2, InvertBytesAvx2};

bool kernelChosen = false;
RowKernel bestKernel = kRowKernelPortable;
RowKernel activeKernel = kRowKernelPortable;

void ChooseOnce() {
    if (kernelChosen) return;
    bestKernel = CpuHasAvx2() ? kRowKernelAvx2 : CpuHasSse2() ? kRowKernelSse2 : kRowKernelPortable;
    activeKernel = bestKernel;
    kernelChosen = true;
}

}  // namespace

RowKernel BestRowKernel() {
    ChooseOnce();
    return bestKernel;
}

RowKernel UseRowKernel(RowKernel kernel) {
    ChooseOnce();
    activeKernel = kernel > bestKernel || kernel < kRowKernelPortable ? bestKernel : kernel;
    return activeKernel;
}

RowKernel ActiveRowKernel() {
    ChooseOnce();
    return activeKernel;
}

void InvertRow(uint8_t *row, int32_t pixels, unsigned channelMask) {
    channelMask &= kAllChannels;
    if (pixels <= 0 || channelMask == 0) return;
    ChooseOnce();
    kKernels[activeKernel](row, static_cast<size_t>(pixels) * kBytesPerPixel, channelMask);
}
