// PNG reading through libspng: every colour type and bit depth, interlaced or not,
// tRNS applied as alpha, and the metadata chunks kept. 16-bit samples are rounded to 8 bits as
// ImageMagick rounds them, so that inverting after the narrowing gives what
// ImageMagick gives inverting before it.
#include <stdlib.h>

#include <memory>

#include <spng.h>

#include "host/codecs/format_table.h"
#include "host/codecs/image_limits.h"
#include "host/codecs/png_chunk_list.h"
#include "host/codecs/png_metadata_reader.h"

namespace {

// Side chunks are held in memory, inflated: no block may grow past the
// first bound (an iCCP or zTXt of a few kilobytes can inflate to
// gigabytes), nor all of them together past the second.
constexpr size_t kMostBlockBytes = size_t{16} << 20;
constexpr size_t kMostMetadataBytes = size_t{64} << 20;

struct ContextDeleter {
    void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// libspng reports a file that stops early in several ways, depending on
// where it stops.
bool IsTruncation(int code) {
    return code == SPNG_IO_EOF || code == SPNG_EOF || code == SPNG_EIDAT_TOO_SHORT;
}

std::string DecodeError(int code) {
    if (IsTruncation(code)) return "truncated PNG data";
    if (code == SPNG_ECHUNK_LIMITS) return "PNG metadata too large (more than 64 MB in all)";
    return std::string("corrupt PNG data (") + spng_strerror(code) + ")";
}

// libspng reads the chunks before the image data at the first question
// about any of them, and an error there (a block over the bounds) leaves
// the context unusable: asked here, so that the error is the one seen.
int ReadChunksBeforeImage(spng_ctx *context) {
    spng_trns trns;
    const int code = spng_get_trns(context, &trns);
    return code == SPNG_ECHUNKAVAIL ? 0 : code;
}

bool HasTransparencyChunk(spng_ctx *context) {
    spng_trns trns;
    return spng_get_trns(context, &trns) == 0;
}

// Grey or colour, with alpha or without, as the plug-in's image counts them.
int SourceChannels(const spng_ihdr &header, bool transparency) {
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE ||
                      header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const bool alpha = transparency || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    return (grey ? 1 : 3) + (alpha ? 1 : 0);
}

// RGB rows become the plug-in's BGR rows in place.
void SwapRedAndBlue(std::vector<uint8_t> *pixels) {
    uint8_t *p = pixels->data();
    for (size_t i = 0, n = pixels->size(); i + 2 < n; i += 3) {
        const uint8_t red = p[i];
        p[i] = p[i + 2];
        p[i + 2] = red;
    }
}

// v / 257 rounded, the nearest 8-bit level of a 16-bit sample.
uint8_t Narrow(uint16_t v) { return static_cast<uint8_t>((v + 128u - ((v + 128u) >> 8)) >> 8); }

void SplitRgba16(const std::vector<uint16_t> &rgba, bool alpha, Image *image) {
    const size_t count = rgba.size() / 4;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t *p = rgba.data() + i * 4;
        uint8_t *out = image->bgr.data() + i * 3;
        out[0] = Narrow(p[2]);
        out[1] = Narrow(p[1]);
        out[2] = Narrow(p[0]);
        if (alpha) image->alpha[i] = Narrow(p[3]);
    }
}

void SplitRgba(const std::vector<uint8_t> &rgba, Image *image) {
    const size_t count = image->alpha.size();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = rgba.data() + i * 4;
        uint8_t *out = image->bgr.data() + i * 3;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        image->alpha[i] = p[3];
    }
}

// The pixels through `ctx`, once it has read the header.
bool DecodePixels(spng_ctx *ctx, const spng_ihdr &header, const std::vector<uint8_t> &bytes, Image *image,
                  std::string *error, int *codeOut) {
    int &code = *codeOut;
    if (!AcceptDimensions(ImageFormat::Png, header.width, header.height, bytes.size(), error)) return false;

    const bool transparency = HasTransparencyChunk(ctx);
    const int channels = SourceChannels(header, transparency);
    const bool alpha = channels == 2 || channels == 4;
    const bool wide = header.bit_depth == 16;
    const int format = wide ? SPNG_FMT_RGBA16 : alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    size_t size = 0;
    if ((code = spng_decoded_image_size(ctx, format, &size)) != 0) {
        *error = DecodeError(code);
        return false;
    }
    AllocateImage(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), channels, image);
    const size_t pixels = static_cast<size_t>(header.width) * header.height;
    if (wide) {
        std::vector<uint16_t> rgba(pixels * 4);
        if (size != rgba.size() * 2) {
            *error = "corrupt PNG header (unexpected image size)";
            return false;
        }
        if ((code = spng_decode_image(ctx, rgba.data(), size, format, SPNG_DECODE_TRNS)) != 0) {
            *error = DecodeError(code);
            return false;
        }
        SplitRgba16(rgba, alpha, image);
        return true;
    }
    if (!alpha) {
        if (size != image->bgr.size()) {
            *error = "corrupt PNG header (unexpected image size)";
            return false;
        }
        if ((code = spng_decode_image(ctx, image->bgr.data(), size, format, SPNG_DECODE_TRNS)) != 0) {
            *error = DecodeError(code);
            return false;
        }
        SwapRedAndBlue(&image->bgr);
        return true;
    }
    std::vector<uint8_t> rgba(size);
    if (size != pixels * 4) {
        *error = "corrupt PNG header (unexpected image size)";
        return false;
    }
    if ((code = spng_decode_image(ctx, rgba.data(), size, format, SPNG_DECODE_TRNS)) != 0) {
        *error = DecodeError(code);
        return false;
    }
    SplitRgba(rgba, image);
    return true;
}

// One attempt; *code is libspng's error, for the caller to see a block
// over the bounds.
bool DecodeOnce(const std::vector<uint8_t> &bytes, Image *image, std::string *error, int *code) {
    Context context(spng_ctx_new(0));
    if (!context) {
        *error = "out of memory";
        return false;
    }
    spng_ctx *ctx = context.get();
    spng_set_chunk_limits(ctx, kMostBlockBytes, kMostMetadataBytes);
    *code = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr header;
    if (*code == 0) *code = spng_get_ihdr(ctx, &header);
    if (*code != 0) {
        *error = IsTruncation(*code) || *code == SPNG_ECHUNK_LIMITS
                     ? DecodeError(*code)
                     : std::string("corrupt PNG header (") + spng_strerror(*code) + ")";
        return false;
    }
    if ((*code = ReadChunksBeforeImage(ctx)) != 0) {
        *error = DecodeError(*code);
        return false;
    }
    if (!DecodePixels(ctx, header, bytes, image, error, code)) return false;
    ReadPngMetadata(ctx, bytes, &image->metadata);
    return true;
}

}  // namespace

bool DecodePng(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    int code = 0;
    if (DecodeOnce(bytes, image, error, &code)) return true;
    // A block over the bound is left out, and the rest read again.
    std::vector<uint8_t> smaller;
    if (code != SPNG_ECHUNK_LIMITS || !WithoutOversizedBlocks(bytes, kMostBlockBytes, &smaller)) return false;
    *image = Image();
    if (!DecodeOnce(smaller, image, error, &code)) return false;
    image->metadata.leftOut.push_back("a PNG metadata block left out: it would inflate past " +
                                      std::to_string(kMostBlockBytes >> 20) + " MB");
    return true;
}
