/*
 * Sizes a frame's colour and alpha buffers, and clears the colour through the shared thread pool
 * when black is asked for.
 */
#include "host/codecs/shared/image_memory.h"

#include <string.h>

#include <algorithm>

#include "host/codecs/shared/parallel_work.h"

namespace {

// The most parts the zeroing is cut into, and the fewest bytes worth one.
constexpr unsigned kMostZeroingParts = 8;
constexpr size_t kLeastBytesAPart = size_t{4} << 20;

}  // namespace

void ZeroOnThreads(uint8_t *bytes, size_t size) {
    // One part for each full 4 MB, within the limits: 20 MB asks for five, and under 8 MB stays
    // whole on the calling thread.
    const size_t parts =
        std::max<size_t>(1, std::min<size_t>({MostParallelParts(), kMostZeroingParts, size / kLeastBytesAPart}));
    RunParts(static_cast<unsigned>(parts), [bytes, size, parts](unsigned part) {
        // Multiplying before dividing makes neighbouring parts meet exactly: 10 bytes in 3 parts
        // split at 3 and 6.
        const size_t first = size * part / parts, end = size * (part + 1) / parts;
        memset(bytes + first, 0, end - first);
    });
}

void AllocateImage(int32_t width, int32_t height, int sourceChannels, Image *image, PixelFill fill) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    image->width = width;
    image->height = height;
    image->bgr.clear();
    image->bgr.resize(count * 3);  // unfilled: zeroed below
    if (fill == PixelFill::Black) ZeroOnThreads(image->bgr.data(), image->bgr.size());
    const bool hasAlpha = sourceChannels == 2 || sourceChannels == 4;
    image->alpha.assign(hasAlpha ? count : 0, 255);
}
