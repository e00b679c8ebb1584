// What the AVIF and HEIC encoders share: libheif's objects owned, the EXIF
// orientation turned into HEIF's own, a frame as libheif's RGB(A) image,
// and an animation's frames as the stills a viewer shows.
#ifndef FILTERHOST_HEIF_WRITE_H
#define FILTERHOST_HEIF_WRITE_H

#include <stdint.h>

#include <memory>
#include <vector>

#include <libheif/heif.h>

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

}  // namespace heif_write

#endif
