#include "host/codecs/image_codec.h"

#include <new>

#include "host/codecs/model/nested_coder.h"

namespace {

// The format whole files inside another's are coded in, handed to the
// codecs below before any of them runs.
void HandNestedCoderDown() {
    static const bool handed = (SetNestedCoder(kNestedImageFormat), true);
    (void)handed;
}

bool DecodeByFormat(const std::vector<uint8_t> &bytes, const std::string &name, Image *image, std::string *error) {
    HandNestedCoderDown();
    const ImageFormatRow *row = SniffFormat(bytes, name);
    if (row == nullptr) {
        *error = "unsupported image format (" + ReadFormatNames() + " are read)";
        return false;
    }
    if (row->decode == nullptr) {
        *error = std::string(row->name) + " is not read (" + ReadFormatNames() + " are)";
        return false;
    }
    return row->decode(bytes, image, error);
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
        return DecodeByFormat(bytes, name, image, error);
    } catch (const std::bad_alloc &) {
        *image = Image();
        *error = "not enough memory to decode this image";
        return false;
    }
}

bool EncodeImage(const Image &image, ImageFormat format, const EncodeSettings &settings, std::vector<uint8_t> *out,
                 std::string *error) {
    out->clear();
    const ImageFormatRow *row = format;
    if (row == nullptr || row->encode == nullptr) {
        *error = "cannot write this format (" + WrittenFormatNames() + " are written)";
        return false;
    }
    HandNestedCoderDown();
    try {
        return row->encode(image, settings, out, error);
    } catch (const std::bad_alloc &) {
        *out = std::vector<uint8_t>();
        *error = std::string("not enough memory to encode this image as ") + row->name;
        return false;
    }
}

std::vector<std::string> EncodingNotesFor(const Image &image, ImageFormat format) {
    const ImageFormatRow *row = format;
    if (row == nullptr || row->notes == nullptr) return {};
    return row->notes(image);
}
