/*
 * Picks the decoder or encoder for an image file. DecodeImage refuses an empty file, lets
 * SniffFormat tell the format from the first bytes or, for TGA, from the name, and hands the bytes
 * to that format's decoder; EncodeImage goes by the format it is given. Both turn a failed
 * allocation into false and a message, so one image too large for memory need not end a batch. No
 * state is kept here between calls.
 */
#include "host/image_codec.h"

#include <cctype>
#include <cstring>
#include <new>

#include "host/codecs.h"

namespace {

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char can have for
    // bytes above 127, hence the cast.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWith(const std::vector<uint8_t> &b, const char *signature, size_t length) {
    return b.size() >= length && std::memcmp(b.data(), signature, length) == 0;
}

// Formats that are recognised but not read, so that the message can say
// which one a file is.
const char *UnreadFormat(const std::vector<uint8_t> &b) {
    // The lengths are passed because these signatures hold zero bytes, at which a string function
    // would stop.
    if (StartsWith(b, "II*\0", 4) || StartsWith(b, "MM\0*", 4)) return "TIFF";
    // RIFF is a container for other data too, so the type at offset 8 decides; that comparison
    // reads up to byte 12, hence the size test.
    if (StartsWith(b, "RIFF", 4) && b.size() >= 12 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return "WebP";
    if (b.size() >= 12 && std::memcmp(b.data() + 4, "ftyp", 4) == 0) return "HEIF/AVIF";
    if (StartsWith(b, "\0\0\1\0", 4)) return "ICO";
    if (StartsWith(b, "8BPS", 4)) return "PSD";
    return nullptr;
}

}  // namespace

const char *FormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Bmp: return "BMP";
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Tga: return "TGA";
        case ImageFormat::Gif: return "GIF";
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
    if (StartsWith(b, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
    if (StartsWith(b, "BM", 2)) return ImageFormat::Bmp;
    if (StartsWith(b, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
    if (StartsWith(b, "GIF87a", 6) || StartsWith(b, "GIF89a", 6)) return ImageFormat::Gif;
    // Comes after the signatures, so a PNG that is named x.tga is still read as PNG.
    if (EndsWith(Lower(name), ".tga")) return ImageFormat::Tga;
    return ImageFormat::Unknown;
}

namespace {

bool DecodeByFormat(const std::vector<uint8_t> &bytes, const std::string &name, Image *image, std::string *error) {
    switch (SniffFormat(bytes, name)) {
        case ImageFormat::Png: return DecodePng(bytes, image, error);
        case ImageFormat::Bmp: return DecodeBmp(bytes, image, error);
        case ImageFormat::Jpeg: return DecodeJpeg(bytes, image, error);
        case ImageFormat::Gif: return DecodeGif(bytes, image, error);
        case ImageFormat::Tga: return DecodeTga(bytes, image, error);
        default: break;
    }
    // Changes only the message; the file is refused either way.
    if (const char *unread = UnreadFormat(bytes)) {
        *error = std::string(unread) + " is not read (PNG, JPEG, BMP, GIF and TGA are)";
        return false;
    }
    *error = "unsupported image format (PNG, JPEG, BMP, GIF and TGA are read)";
    return false;
}

}  // namespace

bool DecodeImage(const std::vector<uint8_t> &bytes, const std::string &name, Image *image, std::string *error) {
    if (bytes.empty()) {
        *error = "empty file";
        return false;
    }
    // The limits keep an image within memory on the whole, but a large one
    // may still not fit beside the others a batch holds.
    try {
        // The catch covers allocations in all the decoders and replaces *image, so that a
        // half-filled one is freed and not left to the caller.
        return DecodeByFormat(bytes, name, image, error);
    } catch (const std::bad_alloc &) {
        *image = Image();
        *error = "not enough memory to decode this image";
        return false;
    }
}

bool EncodeImage(const Image &image, ImageFormat format, int jpegQuality, std::vector<uint8_t> *out,
                 std::string *error) {
    // Cleared first, so that a format with no encoder leaves an empty result and not the caller's
    // old bytes.
    out->clear();
    try {
        switch (format) {
            case ImageFormat::Png: return EncodePng(image, out, error);
            case ImageFormat::Bmp: return EncodeBmp(image, out, error);
            case ImageFormat::Jpeg: return EncodeJpeg(image, jpegQuality, out, error);
            default: break;
        }
    } catch (const std::bad_alloc &) {
        *out = std::vector<uint8_t>();
        *error = std::string("not enough memory to encode this image as ") + FormatName(format);
        return false;
    }
    *error = "cannot write this format (PNG, BMP and JPEG are written)";
    return false;
}
