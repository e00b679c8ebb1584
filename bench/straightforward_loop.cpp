// The straightforward per-pixel inversion, in a file of its own so that it is
// compiled at the product kernels' level (-O2, the build's one level) and not
// inlined into the benchmark loop.
#include "bench/straightforward_loop.h"

void StraightforwardInvert(uint8_t *row, int32_t width, int32_t red, int32_t green, int32_t blue) {
    for (int32_t j = 0; j < width; ++j) {
        uint8_t *pixel = row + 3 * j;
        if (red != 0) pixel[2] = static_cast<uint8_t>(255 - pixel[2]);
        if (green != 0) pixel[1] = static_cast<uint8_t>(255 - pixel[1]);
        if (blue != 0) pixel[0] = static_cast<uint8_t>(255 - pixel[0]);
    }
}
