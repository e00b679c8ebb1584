// What the whole-image PNG decoder (png_decoder.cpp) and the one that
// streams rows (png_rows.cpp) share around libspng: the bounds on metadata,
// the error messages, how the output format is chosen from the header, and
// how libspng's rows become the plug-in's, so that both give the same
// pixels, the same metadata and the same reasons.
#ifndef FILTERHOST_PNG_SESSION_H
#define FILTERHOST_PNG_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include <spng.h>

// Side chunks are held in memory, inflated: no block may grow past the
// first bound (an iCCP or zTXt of a few kilobytes can inflate to
// gigabytes), nor all of them together past the second.
constexpr size_t kMostPngBlockBytes = size_t{16} << 20;
constexpr size_t kMostPngMetadataBytes = size_t{64} << 20;

struct SpngContextDeleter {
    void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

// A decoding context with the bounds above; null when out of memory.
SpngContext NewPngDecoding();

// libspng reports a file that stops early in several ways, depending on
// where it stops.
bool IsPngTruncation(int code);
std::string PngDecodeError(int code);
// For a failure reading the header.
std::string PngHeaderError(int code);

// libspng reads the chunks before the image data at the first question
// about any of them, and an error there (a block over the bounds) leaves
// the context unusable: asked first, so that the error is the one seen.
int ReadPngChunksBeforeImage(spng_ctx *context);

// How an image's samples come out of libspng: 16-bit files as RGBA16, to
// be narrowed; others as RGBA8 with alpha (from the colour type or tRNS)
// and RGB8 without.
struct PngOutput {
    int channels = 3;  // grey or colour, with alpha or without, as the plug-in's image counts them
    bool alpha = false;
    bool wide = false;
    int format = SPNG_FMT_RGB8;
    size_t bytesPerPixel() const { return wide ? 8 : alpha ? 4 : 3; }
};
PngOutput ChoosePngOutput(spng_ctx *context, const spng_ihdr &header);

// `count` pixels of libspng's output as blue-green-red and alpha (`alpha`
// null without). RGB8 may be converted in place (`bgr` == `rgb`).
void RgbToBgr(const uint8_t *rgb, size_t count, uint8_t *bgr);
void RgbaToBgr(const uint8_t *rgba, size_t count, uint8_t *bgr, uint8_t *alpha);
// 16-bit samples are rounded to the nearest 8-bit level (v / 257), and the
// plug-in inverts the narrowed samples: the result differs by one now and
// then from ImageMagick's "-negate" of a 16-bit file written at 8 bits.
void Rgba16ToBgr(const uint16_t *rgba, size_t count, uint8_t *bgr, uint8_t *alpha);

#endif
