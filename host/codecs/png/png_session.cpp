/*
 * Prepares a libspng context, words its error codes, picks an output format and turns decoded
 * pixels into blue-green-red. The format from ChoosePngOutput decides the converter: RGB8 suits
 * RgbToBgr, RGBA8 RgbaToBgr and RGBA16 Rgba16ToBgr. ReadPngChunksBeforeImage has to run before
 * ChoosePngOutput, which takes any failed tRNS query for an image without transparency.
 */
#include "host/codecs/png/png_session.h"

#include "host/codecs/model/sample_levels.h"

SpngContext NewPngDecoding() {
    SpngContext context(spng_ctx_new(0));
    if (context) spng_set_chunk_limits(context.get(), kMostPngBlockBytes, kMostPngMetadataBytes);
    return context;
}

bool IsPngTruncation(int code) { return code == SPNG_IO_EOF || code == SPNG_EOF || code == SPNG_EIDAT_TOO_SHORT; }

std::string PngDecodeError(int code) {
    if (IsPngTruncation(code)) return "truncated PNG data";
    if (code == SPNG_ECHUNK_LIMITS) return "PNG metadata too large (more than 64 MB in all)";
    return std::string("corrupt PNG data (") + spng_strerror(code) + ")";
}

std::string PngHeaderError(int code) {
    // Truncation and the metadata bound read the same wherever they strike; other codes blame the
    // header.
    return IsPngTruncation(code) || code == SPNG_ECHUNK_LIMITS
               ? PngDecodeError(code)
               : std::string("corrupt PNG header (") + spng_strerror(code) + ")";
}

int ReadPngChunksBeforeImage(spng_ctx *context) {
    spng_trns trns;
    const int code = spng_get_trns(context, &trns);
    // A file without tRNS is normal, so that code counts as success.
    return code == SPNG_ECHUNKAVAIL ? 0 : code;
}

PngOutput ChoosePngOutput(spng_ctx *context, const spng_ihdr &header) {
    spng_trns trns;
    const bool transparency = spng_get_trns(context, &trns) == 0;
    const bool grey =
        header.color_type == SPNG_COLOR_TYPE_GRAYSCALE || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    PngOutput output;
    output.alpha = transparency || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                   header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // Grey with tRNS gives 1 + 1 = 2; a palette image without it counts as colour, 3.
    output.channels = (grey ? 1 : 3) + (output.alpha ? 1 : 0);
    output.wide = header.bit_depth == 16;
    // 16-bit grey without alpha still takes four samples, 8 bytes a pixel, though channels is 1.
    output.format = output.wide ? SPNG_FMT_RGBA16 : output.alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    return output;
}

void RgbToBgr(const uint8_t *rgb, size_t count, uint8_t *bgr) {
    for (size_t i = 0; i < count * 3; i += 3) {
        // Saved first: in place, writing bgr[i] overwrites it.
        const uint8_t red = rgb[i];
        bgr[i + 1] = rgb[i + 1];
        bgr[i] = rgb[i + 2];
        bgr[i + 2] = red;
    }
}

void RgbaToBgr(const uint8_t *rgba, size_t count, uint8_t *bgr, uint8_t *alpha) {
    for (size_t i = 0; i < count; ++i, rgba += 4, bgr += 3) {
        bgr[0] = rgba[2];
        bgr[1] = rgba[1];
        bgr[2] = rgba[0];
        if (alpha != nullptr) alpha[i] = rgba[3];
    }
}


void Rgba16ToBgr(const uint16_t *rgba, size_t count, uint8_t *bgr, uint8_t *alpha) {
    for (size_t i = 0; i < count; ++i, rgba += 4, bgr += 3) {
        bgr[0] = NearestLevel16(rgba[2]);
        bgr[1] = NearestLevel16(rgba[1]);
        bgr[2] = NearestLevel16(rgba[0]);
        // RGBA16 also carries files without alpha; a null pointer drops their fourth sample.
        if (alpha != nullptr) alpha[i] = NearestLevel16(rgba[3]);
    }
}
