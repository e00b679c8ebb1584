// What the AVIF and HEIC encoders share: libheif's objects owned, the EXIF
// orientation turned into HEIF's own, a frame as libheif's RGB(A) image,
// an animation's frames as the stills a viewer shows, and the writing of
// every frame with its profile, EXIF and XMP: the two differ only in their
// encoder and how it is set.
#ifndef FILTERHOST_HEIF_WRITE_H
#define FILTERHOST_HEIF_WRITE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "host/codecs/model/format_row.h"
#include "host/codecs/model/image.h"

namespace heif_write {

struct ContextDeleter {
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct EncoderDeleter {
    void operator()(heif_encoder *encoder) const { heif_encoder_release(encoder); }
};
struct PixelsDeleter {
    void operator()(heif_image *pixels) const { heif_image_release(pixels); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct OptionsDeleter {
    void operator()(heif_encoding_options *options) const { heif_encoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;
using Pixels = std::unique_ptr<heif_image, PixelsDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Options = std::unique_ptr<heif_encoding_options, OptionsDeleter>;

// The orientation (1 to 8) the EXIF block's first directory states, as
// HEIF's (libheif numbers them alike); normal where it states none.
heif_orientation OrientationOf(const std::vector<uint8_t> &exif);
// The same block saying Orientation 1, where it said another.
std::vector<uint8_t> WithOrientationNormal(std::vector<uint8_t> exif);

// The frame's pixels as interleaved RGB, or RGBA where it has alpha.
heif_error MakePixels(const Image &frame, Pixels *pixels);
// sRGB, full range, the samples coded as G, B and R themselves: what a
// lossless file is written with.
heif_error SetIdentityMatrix(heif_image *pixels);

// Whether the frame covers the animation's whole canvas, from its corner.
bool CoversCanvas(const Image &frame, const Animation &animation);
// Each frame of an animation as the whole canvas a viewer shows at its
// turn (transparent where nothing has been drawn yet), its disposal then
// applied.
std::vector<Image> Stills(const Image &image);

// The images a file of stills is written from, in order: the image and its
// later frames as they are where they are pages or each covers the canvas,
// else each frame as the whole canvas shows at its turn. `stills` holds
// what had to be drawn; the pointers point into it or into `image`.
std::vector<const Image *> FramesAsStills(const Image &image, std::vector<Image> *stills);

// A heif_writer's write: appends to the std::vector<uint8_t> userdata.
heif_error Append(heif_context *, const void *data, size_t size, void *userdata);

// True where libheif said Ok; else false, with *error "cannot encode
// <format> (<what>: libheif's message)".
bool Failed(const heif_error &status, const char *format, const char *what, std::string *error);

// libvips' heifsave writes at Q 50, and ImageMagick leaves libheif at its
// own default, which is 50 too.
constexpr int kDefaultQuality = 50;
// --quality, else the quality the input was coded at, else the default.
int QualityOf(const Image &frame, const EncodeSettings &settings);

// One HEIF coding: its name in messages, libheif's compression and its
// encoder's name, and how that encoder is set for a frame.
struct HeifCoding {
    const char *format;   // "AVIF"
    heif_compression_format compression;
    const char *encoder;  // "AV1"
    bool (*configure)(heif_encoder *encoder, const Image &frame, const EncodeSettings &settings,
                      std::string *error);
};

// Every frame of `image` (FramesAsStills) as a top-level image of its own,
// the first the primary one, in `coding`: alpha as an alpha plane, the
// ICC profile, EXIF and XMP as the fit keeps them, the EXIF's orientation
// as the irot and imir boxes (the EXIF then saying 1); --lossless as the
// identity matrix's exact samples. False with *error, and *out empty, when
// libheif or its encoder fails.
bool EncodeFrames(const Image &image, const EncodeSettings &settings, const HeifCoding &coding,
                  std::vector<uint8_t> *out, std::string *error);

}  // namespace heif_write

#endif
