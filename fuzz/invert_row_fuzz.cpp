// Every row kernel this CPU runs against the straightforward loop, on
// arbitrary bytes, widths, offsets and channel masks. A difference, or a
// byte touched outside the row, is a crash.
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "plugin/invert_row.h"
#include "tests/support/reference_inversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const unsigned mask = in.Take<uint8_t>();
    const size_t offset = in.Take<uint8_t>() % 64;
    const int32_t width = static_cast<int32_t>(in.restSize() / 3);
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> original(offset + in.restSize() + kGuard, 0xA5);
    std::memcpy(original.data() + offset, in.rest(), in.restSize());

    std::vector<uint8_t> expected = original;
    ReferenceInvertRow(expected.data() + offset, width, ChoiceOfMask(mask & 7));
    for (const RowKernel &kernel : kRowKernels) {
        if (UseRowKernel(&kernel) != &kernel) continue;  // this CPU cannot run it
        std::vector<uint8_t> actual = original;
        InvertRow(actual.data() + offset, width, mask);
        if (actual != expected) std::abort();
    }
    UseRowKernel(BestRowKernel());
    return 0;
}
