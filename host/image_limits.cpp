#include "host/image_limits.h"

#include "host/image_codec.h"

namespace {

// The most pixels each format can pack into one byte of file, generously:
// 1-bit BMP rows (RLE8 runs of 255 in two bytes), 8-bit RLE TGA runs of 128,
// 1-bit PNG rows deflated at zlib's best ratio, JPEG blocks of one flat
// colour, GIF's longest LZW string in a 12-bit code.
int64_t MaxPixelsPerByte(ImageFormat format) {
    switch (format) {
        case ImageFormat::Bmp: return 128;
        case ImageFormat::Tga: return 64;
        case ImageFormat::Png: return 8 * 1032;
        case ImageFormat::Jpeg: return 4096;
        case ImageFormat::Gif: return 4096;
        default: return 0;
    }
}

}  // namespace

bool AcceptDimensions(ImageFormat format, int64_t width, int64_t height, size_t fileBytes, std::string *error) {
    const std::string kind = FormatName(format);
    if (width <= 0 || height <= 0) {
        *error = "corrupt " + kind + " header (no pixels)";
        return false;
    }
    if (width > kMaxPluginWidth) {
        *error = "image " + std::to_string(width) + " pixels wide is too wide for the plug-in interface";
        return false;
    }
    if (height > kMaxPixels || width * height > kMaxPixels) {
        *error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is too large (at most " + std::to_string(kMaxPixels) + " pixels)";
        return false;
    }
    if (width * height > MaxPixelsPerByte(format) * static_cast<int64_t>(fileBytes) + 4096) {
        *error = "header claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, far more than the " +
                 std::to_string(fileBytes) + " bytes of the file hold (truncated or corrupt " + kind + ")";
        return false;
    }
    return true;
}

void AllocateImage(int32_t width, int32_t height, int sourceChannels, Image *image) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    image->width = width;
    image->height = height;
    image->bgr.assign(count * 3, 0);
    const bool hasAlpha = sourceChannels == 2 || sourceChannels == 4;
    image->alpha.assign(hasAlpha ? count : 0, 255);
}
