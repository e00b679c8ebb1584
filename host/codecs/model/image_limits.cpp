#include "host/codecs/model/image_limits.h"

#include <string.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "host/codecs/model/format_table.h"

namespace {

// Threads that zero a frame's pixels, and the fewest bytes worth one. A
// new frame's memory comes from the system untouched: each of its pages
// costs a fault when first written, some 30 ms for a 14.7-MP frame on one
// thread under Wine, which several threads share out; a thread costs
// about a millisecond to start.
constexpr unsigned kMostZeroingThreads = 8;
constexpr size_t kLeastBytesAThread = size_t{4} << 20;

}  // namespace

bool AcceptStreamedDimensions(ImageFormat format, int64_t width, int64_t height, uint64_t fileBytes,
                              std::string *error) {
    const std::string kind = FormatName(format);
    const ImageFormatRow *row = FormatRow(format);
    const int64_t mostPixelsPerByte = row != nullptr ? row->mostPixelsPerByte : 0;
    if (width <= 0 || height <= 0) {
        *error = "corrupt " + kind + " header (no pixels)";
        return false;
    }
    if (width > kMaxPluginWidth) {
        *error = "image " + std::to_string(width) + " pixels wide is too wide for the plug-in interface";
        return false;
    }
    // Both fit in 32 bits here, so the product cannot overflow; nor can the
    // file's bound, for any file there is.
    if (width * height > mostPixelsPerByte * static_cast<int64_t>(fileBytes) + 4096) {
        *error = "header claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, far more than the " +
                 std::to_string(fileBytes) + " bytes of the file hold (truncated or corrupt " + kind + ")";
        return false;
    }
    return true;
}

bool FitsInMemory(int64_t width, int64_t height, std::string *error) {
    if (height > kMaxPixels || width * height > kMaxPixels) {
        *error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is too large (at most " + std::to_string(kMaxPixels) + " pixels)";
        return false;
    }
    return true;
}

bool FrameFitsInMemory(int64_t pixelsSoFar, int64_t width, int64_t height, std::string *error) {
    if (!FitsInMemory(width, height, error)) return false;
    if (pixelsSoFar + width * height > kMaxPixels) {
        *error = "frames of " + std::to_string(pixelsSoFar + width * height) +
                 " pixels in all are too many (at most " + std::to_string(kMaxPixels) + " pixels together)";
        return false;
    }
    return true;
}

bool AcceptDimensions(ImageFormat format, int64_t width, int64_t height, uint64_t fileBytes, std::string *error) {
    if (width <= 0 || height <= 0 || width > kMaxPluginWidth)
        return AcceptStreamedDimensions(format, width, height, fileBytes, error);
    return FitsInMemory(width, height, error) && AcceptStreamedDimensions(format, width, height, fileBytes, error);
}

bool AcceptDimensionsInMemory(ImageFormat format, int64_t width, int64_t height, std::string *error) {
    if (width <= 0 || height <= 0 || width > kMaxPluginWidth)
        return AcceptStreamedDimensions(format, width, height, UINT64_MAX / 4096 / 65536, error);
    return FitsInMemory(width, height, error);
}

// Zeroes `size` bytes in parts, one a thread, the first on this one; a
// part whose thread cannot be started is zeroed here too.
void ZeroOnThreads(uint8_t *bytes, size_t size) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::max<size_t>(1, std::min<size_t>({cores, kMostZeroingThreads, size / kLeastBytesAThread}));
    auto zero = [bytes, size, parts](size_t part) {
        const size_t first = size * part / parts, end = size * (part + 1) / parts;
        memset(bytes + first, 0, end - first);
    };
    std::vector<std::thread> threads;
    for (size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(zero, part);
        } catch (const std::system_error &) {
            zero(part);
        }
    }
    zero(0);
    for (std::thread &thread : threads) thread.join();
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
