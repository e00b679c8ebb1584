#include "host/image_codec.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

namespace {

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Feeds stb from memory through callbacks, to learn whether the decoder
// wanted more bytes than the file holds: stb itself reads zeros past the end
// of some formats (BMP, TGA, JPEG) and would return a half-empty image.
struct Reader {
    const std::vector<uint8_t> *bytes;
    size_t position = 0;
    bool readPastEnd = false;

    static int Read(void *user, char *data, int size) {
        auto *r = static_cast<Reader *>(user);
        const size_t left = r->bytes->size() - r->position;
        const size_t n = std::min(left, static_cast<size_t>(size));
        if (n == 0) {
            if (size > 0) r->readPastEnd = true;
            return 0;
        }
        std::memcpy(data, r->bytes->data() + r->position, n);
        r->position += n;
        return static_cast<int>(n);
    }
    static void Skip(void *user, int n) {
        auto *r = static_cast<Reader *>(user);
        if (n < 0) {
            r->position -= std::min(r->position, static_cast<size_t>(-n));
            return;
        }
        const size_t left = r->bytes->size() - r->position;
        if (static_cast<size_t>(n) > left) r->readPastEnd = true;
        r->position += std::min(left, static_cast<size_t>(n));
    }
    static int Eof(void *user) {
        auto *r = static_cast<Reader *>(user);
        return r->position >= r->bytes->size();
    }
};

const stbi_io_callbacks kCallbacks = {Reader::Read, Reader::Skip, Reader::Eof};

// A JPEG ends with its end-of-image marker after the last scan; without it
// the scan data is cut short, which stb would fill with grey.
bool JpegHasEnd(const std::vector<uint8_t> &b) {
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDA) lastScan = i;
    for (size_t i = lastScan; lastScan != 0 && i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD9) return true;
    return false;
}

// A PNG's chunks run to its IEND chunk; one that stops before is cut short.
bool PngHasEnd(const std::vector<uint8_t> &b) {
    size_t at = 8;
    while (at + 8 <= b.size()) {
        const uint32_t length = (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
        if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) return true;
        if (length > b.size()) return false;
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

// The most pixels each format can pack into one byte of file, generously:
// 1-bit BMP rows, 8-bit RLE TGA runs of 128, 1-bit PNG rows deflated at
// zlib's best ratio, and JPEG blocks of one flat colour. A header that claims
// more than its file could hold is refused before anything is allocated.
int64_t MaxPixelsPerByte(ImageFormat format) {
    switch (format) {
        case ImageFormat::Bmp: return 8;
        case ImageFormat::Tga: return 64;
        case ImageFormat::Png: return 8 * 1032;
        case ImageFormat::Jpeg: return 4096;
        default: return 0;
    }
}

void SplitChannels(const uint8_t *pixels, int channels, Image *image) {
    const size_t count = static_cast<size_t>(image->width) * image->height;
    image->bgr.resize(count * 3);
    const bool hasAlpha = channels == 2 || channels == 4;
    image->alpha.assign(hasAlpha ? count : 0, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = pixels + i * channels;
        uint8_t *out = image->bgr.data() + i * 3;
        if (channels <= 2) {
            out[0] = out[1] = out[2] = p[0];
        } else {
            out[0] = p[2];  // the plug-in's rows are blue, green, red
            out[1] = p[1];
            out[2] = p[0];
        }
        if (hasAlpha) image->alpha[i] = p[channels - 1];
    }
}

void AppendToVector(void *context, void *data, int size) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const auto *bytes = static_cast<const uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

const char *FormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Bmp: return "BMP";
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Tga: return "TGA";
        default: return "unknown";
    }
}

ImageFormat OutputFormatForName(const std::string &name) {
    const std::string lower = Lower(name);
    if (EndsWith(lower, ".png")) return ImageFormat::Png;
    if (EndsWith(lower, ".bmp")) return ImageFormat::Bmp;
    if (EndsWith(lower, ".jpg") || EndsWith(lower, ".jpeg")) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

ImageFormat SniffFormat(const std::vector<uint8_t> &b, const std::string &name) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return ImageFormat::Png;
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return ImageFormat::Bmp;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
    if (EndsWith(Lower(name), ".tga")) return ImageFormat::Tga;
    return ImageFormat::Unknown;
}

bool DecodeImage(const std::vector<uint8_t> &bytes, const std::string &name, Image *image, std::string *error) {
    if (bytes.empty()) {
        *error = "empty file";
        return false;
    }
    const ImageFormat format = SniffFormat(bytes, name);
    if (format == ImageFormat::Unknown) {
        *error = "unsupported image format (PNG, BMP, JPEG and TGA are read)";
        return false;
    }
    const std::string kind = FormatName(format);

    Reader probe{&bytes};
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_callbacks(&kCallbacks, &probe, &width, &height, &channels)) {
        *error = "corrupt " + kind + " header (" + stbi_failure_reason() + ")";
        return false;
    }
    if (width <= 0 || height <= 0) {
        *error = "corrupt " + kind + " header (no pixels)";
        return false;
    }
    if (width > kMaxPluginWidth) {
        *error = "image " + std::to_string(width) + " pixels wide is too wide for the plug-in interface";
        return false;
    }
    if (int64_t{width} * height > kMaxPixels) {
        *error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is too large (at most " + std::to_string(kMaxPixels) + " pixels)";
        return false;
    }
    if (int64_t{width} * height > MaxPixelsPerByte(format) * static_cast<int64_t>(bytes.size()) + 4096) {
        *error = "header claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, far more than the " +
                 std::to_string(bytes.size()) + " bytes of the file hold (truncated or corrupt " + kind + ")";
        return false;
    }
    if (format == ImageFormat::Png && !PngHasEnd(bytes)) {
        *error = "truncated PNG data";
        return false;
    }
    if (format == ImageFormat::Jpeg && !JpegHasEnd(bytes)) {
        *error = "truncated JPEG data";
        return false;
    }

    Reader reader{&bytes};
    stbi_uc *pixels = stbi_load_from_callbacks(&kCallbacks, &reader, &width, &height, &channels, 0);
    if (pixels == nullptr) {
        const std::string reason = stbi_failure_reason();
        *error = (reader.readPastEnd ? "truncated " : "corrupt ") + kind + " data (" + reason + ")";
        return false;
    }
    if (reader.readPastEnd) {
        stbi_image_free(pixels);
        *error = "truncated " + kind + " data";
        return false;
    }
    image->width = width;
    image->height = height;
    image->sourceChannels = channels;
    SplitChannels(pixels, channels, image);
    stbi_image_free(pixels);
    return true;
}

bool EncodeImage(const Image &image, ImageFormat format, int jpegQuality, std::vector<uint8_t> *out,
                 std::string *error) {
    const bool keepAlpha = !image.alpha.empty() && format != ImageFormat::Jpeg;
    const int channels = keepAlpha ? 4 : 3;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    std::vector<uint8_t> rgba(count * channels);
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = rgba.data() + i * channels;
        const uint8_t *bgr = image.bgr.data() + i * 3;
        p[0] = bgr[2];
        p[1] = bgr[1];
        p[2] = bgr[0];
        if (keepAlpha) p[3] = image.alpha[i];
    }
    out->clear();
    int ok = 0;
    switch (format) {
        case ImageFormat::Png:
            ok = stbi_write_png_to_func(AppendToVector, out, image.width, image.height, channels, rgba.data(),
                                        image.width * channels);
            break;
        case ImageFormat::Bmp:
            ok = stbi_write_bmp_to_func(AppendToVector, out, image.width, image.height, channels, rgba.data());
            break;
        case ImageFormat::Jpeg:
            ok = stbi_write_jpg_to_func(AppendToVector, out, image.width, image.height, channels, rgba.data(),
                                        jpegQuality);
            break;
        default:
            *error = "cannot write this format (PNG, BMP and JPEG are written)";
            return false;
    }
    if (!ok) {
        *error = std::string("cannot encode ") + FormatName(format);
        return false;
    }
    return true;
}
