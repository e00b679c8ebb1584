// AVIF written through libheif and its aom encoder: every frame a
// top-level image of its own, the first the primary one (a burst, as a
// phone writes it; an animation's frames as the canvas shows each, their
// timing left out, as a HEIF still has no place for it);
// alpha as an alpha plane; the ICC profile, EXIF and XMP as the fit keeps
// them. An EXIF Orientation other than 1 becomes the image's irot and imir
// boxes, the pixels kept as they are, and the EXIF written says 1, so that
// a reader that follows either shows the picture upright once. 8 bits,
// chroma 4:2:0 unless the input's own coding kept it whole (a 4:4:4 JPEG);
// --lossless writes every pixel exactly (4:4:4 RGB samples).
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <libheif/heif.h>

#include "host/codecs/heif/heif_format.h"
#include "host/codecs/metadata/exif_bytes.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace {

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

// libvips' heifsave writes at Q 50, and ImageMagick leaves libheif at its
// own default, which is 50 too; aom's speed 5 is libvips' default effort
// (4, speed 9 - 4).
constexpr int kDefaultQuality = 50;
constexpr int kSpeed = 5;
// aom's threads for one image. Never fewer than 2: aom codes its rows in
// parallel (row-mt) only with 2 or more, and that changes the bytes it
// writes, so one thread would make a file that depends on the machine and
// the batch; beyond 2 the count changes the time alone. 16 is the most
// libheif passes on.
constexpr unsigned kMinThreads = 2;
constexpr unsigned kMaxThreads = 16;
// At most this on its smaller side, an image is coded in 64 x 64
// superblocks rather than aom's 128 x 128 for a still: 4 times as many
// units for the row threads to share (a 1600 x 900 photo has 8 rows of 13
// large ones, which keep no more than about 4 threads busy, and 15 rows of
// 25 small ones), at a like cost in bytes and quality (that photo: 1 %
// fewer bytes, 0.03 dB less). It is the choice aom makes itself for a
// video frame of up to 1080 lines coded on several threads. Such an image
// at least 1024 pixels wide (16 superblocks) is also cut into 2 tiles
// side by side, which aom codes, filters and packs apart: twice the rows
// under way at once, for 0.1 % more bytes and 0.01 dB on that photo. A
// narrower one stays whole: its time is small, and a tile's edges cost it
// more (2.5 % of a 96 x 64 photo's bytes).
constexpr int kSmallSuperblocksUpTo = 1080;
constexpr int kTwoTilesFrom = 1024;

// AVIF images being coded at once in this process, each on its own batch
// worker.
std::atomic<unsigned> codingNow{0};

struct CodingNow {
    CodingNow() { ++codingNow; }
    ~CodingNow() { --codingNow; }
    CodingNow(const CodingNow &) = delete;
    CodingNow &operator=(const CodingNow &) = delete;
};

// The processors shared out among the images being coded: a single file
// takes all of them, a batch whose workers are all coding AVIF takes one
// per worker (the rest of its workers' time is the reading and the
// plug-in's).
unsigned CodingThreads() {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const unsigned sharing = std::max(1u, codingNow.load());
    return std::min(std::max(processors / sharing, kMinThreads), kMaxThreads);
}

bool Failed(const heif_error &status, const char *what, std::string *error) {
    if (status.code == heif_error_Ok) return true;
    *error = std::string("cannot encode AVIF (") + what + (status.message && *status.message ? ": " : "") +
             (status.message ? status.message : "") + ")";
    return false;
}

// The EXIF Orientation entry of the first directory: its value's offset
// in the block, or 0 where there is none of 1 to 8.
size_t OrientationAt(const std::vector<uint8_t> &exif, bool *bigEndian) {
    constexpr uint16_t kOrientationTag = 0x0112, kShortType = 3;
    if (!IsExifBlock(exif)) return 0;
    *bigEndian = exif[0] == 'M';
    const ExifBytes tiff(exif, *bigEndian);
    const uint64_t ifd = tiff.U32(4);
    if (!tiff.Holds(ifd, 2)) return 0;
    const uint16_t entries = tiff.U16(ifd);
    for (uint64_t entry = ifd + 2, i = 0; i < entries && tiff.Holds(entry, 12); ++i, entry += 12) {
        if (tiff.U16(entry) != kOrientationTag) continue;
        if (tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) != 1) return 0;
        const uint16_t value = tiff.U16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<size_t>(entry + 8) : 0;
    }
    return 0;
}

// EXIF's orientations are HEIF's (libheif numbers them alike).
heif_orientation OrientationOf(const std::vector<uint8_t> &exif) {
    bool bigEndian = false;
    const size_t at = OrientationAt(exif, &bigEndian);
    if (at == 0) return heif_orientation_normal;
    return static_cast<heif_orientation>(ExifBytes(exif, bigEndian).U16(at));
}

std::vector<uint8_t> WithOrientationNormal(std::vector<uint8_t> exif) {
    bool bigEndian = false;
    const size_t at = OrientationAt(exif, &bigEndian);
    if (at != 0) {
        exif[at] = bigEndian ? 0 : 1;
        exif[at + 1] = bigEndian ? 1 : 0;
    }
    return exif;
}

struct NclxDeleter {
    void operator()(heif_color_profile_nclx *nclx) const { heif_nclx_color_profile_free(nclx); }
};

// The pixels' colour description for a lossless file: sRGB, full range,
// the samples coded as G, B and R themselves.
bool SetIdentityMatrix(heif_image *pixels, std::string *error) {
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
    if (!nclx) return Failed({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""}, "memory", error);
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    return Failed(heif_image_set_nclx_color_profile(pixels, nclx.get()), "its colour description", error);
}

bool MakePixels(const Image &frame, Pixels *pixels, std::string *error) {
    const bool alpha = !frame.alpha.empty();
    heif_image *raw = nullptr;
    if (!Failed(heif_image_create(frame.width, frame.height, heif_colorspace_RGB,
                                  alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw),
                "its image", error))
        return false;
    pixels->reset(raw);
    if (!Failed(heif_image_add_plane(raw, heif_channel_interleaved, frame.width, frame.height, alpha ? 32 : 24),
                "its image", error))
        return false;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    const size_t width = static_cast<size_t>(frame.width);
    for (int y = 0; y < frame.height; ++y) {
        uint8_t *out = plane + static_cast<ptrdiff_t>(y) * stride;
        const uint8_t *bgr = frame.bgr.data() + y * width * 3;
        const uint8_t *a = alpha ? frame.alpha.data() + y * width : nullptr;
        for (size_t x = 0; x < width; ++x, bgr += 3) {
            *out++ = bgr[2];
            *out++ = bgr[1];
            *out++ = bgr[0];
            if (a) *out++ = a[x];
        }
    }
    return true;
}

int QualityOf(const Image &frame, const EncodeSettings &settings) {
    if (settings.quality > 0) return std::min(settings.quality, 100);
    const int own = frame.metadata.coding != nullptr ? frame.metadata.coding->LossyQuality() : 0;
    return own > 0 ? own : kDefaultQuality;
}

// Lossless: aom's lossless mode, on 4:4:4 samples that are the RGB
// values themselves (matrix coefficients 0, "identity"), so that a reader
// gets back every pixel exactly; alpha lossless too.
bool Configure(heif_encoder *encoder, const Image &frame, const EncodeSettings &settings, std::string *error) {
    const bool fullChroma =
        settings.lossless || (frame.metadata.coding != nullptr && frame.metadata.coding->FullChroma());
    const bool smallSuperblocks = std::min(frame.width, frame.height) <= kSmallSuperblocksUpTo;
    const bool twoTiles = smallSuperblocks && frame.width >= kTwoTilesFrom;
    const heif_error quality = settings.lossless ? heif_encoder_set_lossless(encoder, 1)
                                                 : heif_encoder_set_lossy_quality(encoder, QualityOf(frame, settings));
    return Failed(quality, "its quality", error) &&
           Failed(heif_encoder_set_parameter_integer(encoder, "speed", kSpeed), "its speed", error) &&
           Failed(heif_encoder_set_parameter_integer(encoder, "threads", static_cast<int>(CodingThreads())),
                  "its threads", error) &&
           (!smallSuperblocks ||
            Failed(heif_encoder_set_parameter_string(encoder, "aom:sb-size", "64"), "its superblocks", error)) &&
           (!twoTiles ||
            Failed(heif_encoder_set_parameter_string(encoder, "aom:tile-columns", "1"), "its tiles", error)) &&
           Failed(heif_encoder_set_parameter_string(encoder, "chroma", fullChroma ? "444" : "420"), "its chroma",
                  error);
}

bool AddFrame(heif_context *context, const Image &frame, const EncodeSettings &settings, std::string *error) {
    const MetadataFit fit = FitMetadata(frame.metadata, false, settings.metadata);
    Pixels pixels;
    if (!MakePixels(frame, &pixels, error)) return false;
    if (settings.lossless && !SetIdentityMatrix(pixels.get(), error)) return false;
    const std::vector<uint8_t> &icc = frame.metadata.iccProfile;
    if (fit.Keeps(kPlaceIccProfile) &&
        !Failed(heif_image_set_raw_color_profile(pixels.get(), "prof", icc.data(), icc.size()), "its ICC profile",
                error))
        return false;
    heif_encoder *rawEncoder = nullptr;
    if (!Failed(heif_context_get_encoder_for_format(context, heif_compression_AV1, &rawEncoder), "no AV1 encoder",
                error))
        return false;
    const Encoder encoder(rawEncoder);
    if (!Configure(encoder.get(), frame, settings, error)) return false;
    const Options options(heif_encoding_options_alloc());
    if (!options) return Failed({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""}, "memory", error);
    options->save_alpha_channel = 1;
    // The orientation the EXIF states, written as the boxes even when the
    // EXIF itself is left out: it is how the picture is shown.
    options->image_orientation = OrientationOf(frame.metadata.exif);
    heif_image_handle *rawHandle = nullptr;
    if (!Failed(heif_context_encode_image(context, pixels.get(), encoder.get(), options.get(), &rawHandle),
                "the AV1 encoder", error))
        return false;
    const Handle handle(rawHandle);
    if (fit.Keeps(kPlaceExif)) {
        const std::vector<uint8_t> exif = WithOrientationNormal(frame.metadata.exif);
        if (!Failed(heif_context_add_exif_metadata(context, handle.get(), exif.data(), static_cast<int>(exif.size())),
                    "its EXIF", error))
            return false;
    }
    const std::string &xmp = frame.metadata.xmp;
    return !fit.Keeps(kPlaceXmp) ||
           Failed(heif_context_add_XMP_metadata(context, handle.get(), xmp.data(), static_cast<int>(xmp.size())),
                  "its XMP", error);
}

// --- an animation's frames as the stills a viewer shows

bool CoversCanvas(const Image &frame, const Animation &animation) {
    return frame.placement.left == 0 && frame.placement.top == 0 && frame.width == animation.canvasWidth &&
           frame.height == animation.canvasHeight;
}

// The canvas, BGR and alpha, that the frames are drawn on in turn.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr, alpha;
};

// `frame` drawn on the canvas where it sits: through its alpha ("over")
// when it blends, else in place of what was there.
void Draw(const Image &frame, Canvas *canvas) {
    for (int y = 0; y < frame.height; ++y) {
        const int cy = frame.placement.top + y;
        if (cy < 0 || cy >= canvas->height) continue;
        for (int x = 0; x < frame.width; ++x) {
            const int cx = frame.placement.left + x;
            if (cx < 0 || cx >= canvas->width) continue;
            const size_t from = static_cast<size_t>(y) * frame.width + x;
            const size_t to = static_cast<size_t>(cy) * canvas->width + cx;
            const uint32_t a = frame.alpha.empty() ? 255 : frame.alpha[from];
            const uint8_t *in = &frame.bgr[3 * from];
            uint8_t *out = &canvas->bgr[3 * to];
            if (!frame.placement.blend || a == 255) {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
                canvas->alpha[to] = static_cast<uint8_t>(a);
                continue;
            }
            // Porter and Duff's "over", in 255ths.
            const uint32_t below = canvas->alpha[to] * (255 - a) / 255;
            const uint32_t total = a + below;
            for (int c = 0; c < 3; ++c)
                out[c] = total == 0 ? 0 : static_cast<uint8_t>((in[c] * a + out[c] * below + total / 2) / total);
            canvas->alpha[to] = static_cast<uint8_t>(total);
        }
    }
}

void Clear(const Image &frame, Canvas *canvas) {
    for (int y = std::max(0, frame.placement.top); y < std::min(canvas->height, frame.placement.top + frame.height);
         ++y)
        for (int x = std::max(0, frame.placement.left);
             x < std::min(canvas->width, frame.placement.left + frame.width); ++x) {
            const size_t at = static_cast<size_t>(y) * canvas->width + x;
            canvas->bgr[3 * at] = canvas->bgr[3 * at + 1] = canvas->bgr[3 * at + 2] = 0;
            canvas->alpha[at] = 0;
        }
}

// A still of the canvas as it shows, with the frame's own metadata; alpha
// only where some pixel is not opaque.
Image Still(const Canvas &canvas, const Image &frame) {
    Image still;
    still.width = canvas.width;
    still.height = canvas.height;
    still.bgr.assign(canvas.bgr.begin(), canvas.bgr.end());
    if (std::any_of(canvas.alpha.begin(), canvas.alpha.end(), [](uint8_t a) { return a != 255; }))
        still.alpha = canvas.alpha;
    still.metadata = frame.metadata;
    return still;
}

// Each frame of an animation as the whole canvas a viewer shows at its
// turn (transparent where nothing has been drawn yet), its disposal then
// applied; frames that each cover the canvas go as they are.
std::vector<Image> Stills(const Image &image) {
    std::vector<const Image *> frames = {&image};
    for (const Image &frame : image.laterFrames) frames.push_back(&frame);
    std::vector<Image> stills;
    Canvas canvas;
    canvas.width = image.animation.canvasWidth;
    canvas.height = image.animation.canvasHeight;
    canvas.bgr.assign(size_t{3} * canvas.width * canvas.height, 0);
    canvas.alpha.assign(size_t{1} * canvas.width * canvas.height, 0);
    for (const Image *frame : frames) {
        const Canvas before = frame->placement.disposal == FrameDisposal::Previous ? canvas : Canvas();
        Draw(*frame, &canvas);
        stills.push_back(Still(canvas, *frame));
        if (frame->placement.disposal == FrameDisposal::Background) Clear(*frame, &canvas);
        if (frame->placement.disposal == FrameDisposal::Previous) canvas = before;
    }
    return stills;
}

heif_error Append(heif_context *, const void *data, size_t size, void *userdata) {
    auto *out = static_cast<std::vector<uint8_t> *>(userdata);
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

bool EncodeFrames(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const Context context(heif_context_alloc());
    if (!context) return Failed({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""}, "memory", error);
    // Pages (no canvas), and frames that each cover the canvas, as they are.
    const bool pages = image.animation.canvasWidth == 0;
    bool asTheyAre = pages || CoversCanvas(image, image.animation);
    for (const Image &frame : image.laterFrames) asTheyAre = asTheyAre && (pages || CoversCanvas(frame, image.animation));
    if (asTheyAre) {
        if (!AddFrame(context.get(), image, settings, error)) return false;
        for (const Image &frame : image.laterFrames)
            if (!AddFrame(context.get(), frame, settings, error)) return false;
    } else {
        for (const Image &still : Stills(image))
            if (!AddFrame(context.get(), still, settings, error)) return false;
    }
    heif_writer writer = {};
    writer.writer_api_version = 1;
    writer.write = Append;
    return Failed(heif_context_write(context.get(), &writer, out), "writing the file", error);
}

}  // namespace

bool EncodeAvif(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const CodingNow coding;
    out->clear();
    const bool ok = EncodeFrames(image, settings, out, error);
    if (!ok) out->clear();
    return ok;
}
