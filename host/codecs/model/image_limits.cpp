/*
 * Checks claimed dimensions against the plug-in's width, the file's size and the memory bound,
 * each refusal leaving its reason in *error. The accepting functions send impossible sizes to
 * AcceptStreamedDimensions for its message and combine the other checks as their decoding way
 * needs.
 */
#include "host/codecs/model/image_limits.h"

#include <algorithm>


bool AcceptStreamedDimensions(const ImageFormatRow &format, int64_t width, int64_t height, uint64_t fileBytes,
                              std::string *error) {
    const std::string kind = format.name;
    const int64_t mostPixelsPerByte = format.mostPixelsPerByte;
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
    // Height is tested first so that, for a width within 32 bits, the product stays below 2^59.
    // The bound is inclusive: 16384 x 16384 is exactly 2^28 and passes.
    if (height > kMaxPixels || width * height > kMaxPixels) {
        *error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is too large (at most " + std::to_string(kMaxPixels) + " pixels)";
        return false;
    }
    return true;
}

bool FrameFitsInMemory(int64_t pixelsSoFar, int64_t width, int64_t height, std::string *error) {
    if (!FitsInMemory(width, height, error)) return false;
    // After 200,000,000 pixels, a frame of 10000 x 8000 fits alone but brings the total to
    // 280,000,000, above 268,435,456, and is refused.
    if (pixelsSoFar + width * height > kMaxPixels) {
        *error = "frames of " + std::to_string(pixelsSoFar + width * height) +
                 " pixels in all are too many (at most " + std::to_string(kMaxPixels) + " pixels together)";
        return false;
    }
    return true;
}

bool AcceptDimensions(const ImageFormatRow &format, int64_t width, int64_t height, uint64_t fileBytes, std::string *error) {
    if (width <= 0 || height <= 0 || width > kMaxPluginWidth)
        return AcceptStreamedDimensions(format, width, height, fileBytes, error);
    // Memory comes first, so an image failing both checks is reported as too large rather than as
    // corrupt.
    return FitsInMemory(width, height, error) && AcceptStreamedDimensions(format, width, height, fileBytes, error);
}

bool AcceptDimensionsInMemory(const ImageFormatRow &format, int64_t width, int64_t height, std::string *error) {
    // These sizes are refused before the file's size is looked at, so the large number passed for
    // it has no effect on the result.
    if (width <= 0 || height <= 0 || width > kMaxPluginWidth)
        return AcceptStreamedDimensions(format, width, height, UINT64_MAX / 4096 / 65536, error);
    return FitsInMemory(width, height, error);
}

