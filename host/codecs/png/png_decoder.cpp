// PNG reading through libspng: every colour type and bit depth, interlaced or not,
// tRNS applied as alpha, and the metadata chunks kept. 16-bit samples are
// narrowed as png_session.h says.
#include "host/codecs/png/png_format.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/png/png_chunk_list.h"
#include "host/codecs/png/png_metadata_reader.h"
#include "host/codecs/png/png_session.h"
#include "host/codecs/shared/image_memory.h"

namespace {

// libspng's output for the whole image, into `into` of `size` bytes.
bool DecodeInto(spng_ctx *ctx, void *into, size_t size, const PngOutput &output, std::string *error, int *code) {
    if ((*code = spng_decode_image(ctx, into, size, output.format, SPNG_DECODE_TRNS)) != 0) {
        *error = PngDecodeError(*code);
        return false;
    }
    return true;
}

// The pixels through `ctx`, once it has read the header.
bool DecodePixels(spng_ctx *ctx, const spng_ihdr &header, const std::vector<uint8_t> &bytes, Image *image,
                  std::string *error, int *code) {
    if (!AcceptDimensions(kPngFormat, header.width, header.height, bytes.size(), error)) return false;
    const PngOutput output = ChoosePngOutput(ctx, header);
    size_t size = 0;
    if ((*code = spng_decoded_image_size(ctx, output.format, &size)) != 0) {
        *error = PngDecodeError(*code);
        return false;
    }
    AllocateImage(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), output.channels, image);
    const size_t pixels = static_cast<size_t>(header.width) * header.height;
    if (size != pixels * output.bytesPerPixel()) {
        *error = "corrupt PNG header (unexpected image size)";
        return false;
    }
    uint8_t *alpha = output.alpha ? image->alpha.data() : nullptr;
    if (output.wide) {
        std::vector<uint16_t> rgba(pixels * 4);
        if (!DecodeInto(ctx, rgba.data(), size, output, error, code)) return false;
        Rgba16ToBgr(rgba.data(), pixels, image->bgr.data(), alpha);
    } else if (!output.alpha) {
        if (!DecodeInto(ctx, image->bgr.data(), size, output, error, code)) return false;
        RgbToBgr(image->bgr.data(), pixels, image->bgr.data());
    } else {
        std::vector<uint8_t> rgba(size);
        if (!DecodeInto(ctx, rgba.data(), size, output, error, code)) return false;
        RgbaToBgr(rgba.data(), pixels, image->bgr.data(), alpha);
    }
    return true;
}

// One attempt; *code is libspng's error, for the caller to see a block
// over the bounds.
bool DecodeOnce(const std::vector<uint8_t> &bytes, Image *image, std::string *error, int *code) {
    SpngContext context = NewPngDecoding();
    if (!context) {
        *error = "out of memory";
        return false;
    }
    spng_ctx *ctx = context.get();
    *code = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr header;
    if (*code == 0) *code = spng_get_ihdr(ctx, &header);
    if (*code != 0) {
        *error = PngHeaderError(*code);
        return false;
    }
    if ((*code = ReadPngChunksBeforeImage(ctx)) != 0) {
        *error = PngDecodeError(*code);
        return false;
    }
    if (!DecodePixels(ctx, header, bytes, image, error, code)) return false;
    BytesInMemory file(bytes);
    ReadPngMetadata(ctx, file, &image->metadata);
    return true;
}

}  // namespace

bool DecodePng(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    int code = 0;
    if (DecodeOnce(bytes, image, error, &code)) return true;
    // A block over the bound is left out, and the rest read again.
    std::vector<uint8_t> smaller;
    if (code != SPNG_ECHUNK_LIMITS || !WithoutOversizedBlocks(bytes, kMostPngBlockBytes, &smaller)) return false;
    *image = Image();
    if (!DecodeOnce(smaller, image, error, &code)) return false;
    image->metadata.leftOut.push_back("a PNG metadata block left out: it would inflate past " +
                                      std::to_string(kMostPngBlockBytes >> 20) + " MB");
    return true;
}
