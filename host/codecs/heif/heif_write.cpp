/*
 * Turns an image and its later frames into the bytes of one HEIF-family file through libheif, with
 * the coding-specific parts passed in as a HeifCoding. EncodeFrames drives it: FramesAsStills
 * picks or draws the pictures, AddFrame encodes each into a shared heif_context along with its
 * metadata, and heif_context_write then sends the result through Append into the caller's vector.
 * Within a frame, pixels and colour profiles must be set before encoding, while EXIF and XMP need
 * the handle that encoding returns. The orientation helpers work as a pair, so that the picture's
 * turn is stated in the boxes and neutral in the EXIF. libheif errors pass through Failed, which
 * makes them a message and a bool.
 */
#include "host/codecs/heif/heif_write.h"

#include <stddef.h>

#include <algorithm>
#include <string>

#include "host/codecs/metadata/exif_bytes.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace heif_write {

namespace {

// A heif_error carries its message as a bare pointer, so these use string literals, which outlive
// every caller.
constexpr heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, ""};
constexpr heif_error kNoMemory = {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "memory"};

struct NclxDeleter {
    void operator()(heif_color_profile_nclx *nclx) const { heif_nclx_color_profile_free(nclx); }
};

// The EXIF Orientation entry of the first directory: its value's offset
// in the block, or 0 where there is none of 1 to 8.
size_t OrientationAt(const std::vector<uint8_t> &exif, bool *bigEndian) {
    // An entry counts only as a single SHORT, as TIFF defines the tag; another type or count is
    // treated as no orientation.
    constexpr uint16_t kOrientationTag = 0x0112, kShortType = 3;
    // The first byte is read only after this test: 'M' marks a big-endian TIFF header, and the
    // same order must be used again by whoever reads or rewrites the value.
    if (!IsExifBlock(exif)) return 0;
    *bigEndian = exif[0] == 'M';
    const ExifBytes tiff(exif, *bigEndian);
    // Bytes 4 to 7 of a TIFF header give the first directory's offset. It is kept in 64 bits so
    // that adding to an offset near 2^32 cannot wrap round to a small one that would pass Holds.
    const uint64_t ifd = tiff.U32(4);
    if (!tiff.Holds(ifd, 2)) return 0;
    const uint16_t entries = tiff.U16(ifd);
    // A directory is a two-byte count followed by 12-byte entries: tag, type, count, value. With
    // the directory at 8, the first entry is at 10 and its value at 18. The count comes from the
    // file, so Holds also ends the walk where the block does.
    for (uint64_t entry = ifd + 2, i = 0; i < entries && tiff.Holds(entry, 12); ++i, entry += 12) {
        if (tiff.U16(entry) != kOrientationTag) continue;
        if (tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) != 1) return 0;
        const uint16_t value = tiff.U16(entry + 8);
        // A SHORT sits in the first two bytes of the four-byte value field in either byte order.
        // No real value can be at offset 0, which leaves 0 free to mean none.
        return value >= 1 && value <= 8 ? static_cast<size_t>(entry + 8) : 0;
    }
    return 0;
}

}  // namespace

// EXIF's orientations are HEIF's (libheif numbers them alike).
heif_orientation OrientationOf(const std::vector<uint8_t> &exif) {
    bool bigEndian = false;
    const size_t at = OrientationAt(exif, &bigEndian);
    if (at == 0) return heif_orientation_normal;
    return static_cast<heif_orientation>(ExifBytes(exif, bigEndian).U16(at));
}

// Works on its own copy and overwrites two bytes in place, so the length and every offset inside
// the block stay valid. Orientation 6 goes from 00 06 to 00 01 in a big-endian block, from 06 00
// to 01 00 in a little-endian one.
std::vector<uint8_t> WithOrientationNormal(std::vector<uint8_t> exif) {
    bool bigEndian = false;
    const size_t at = OrientationAt(exif, &bigEndian);
    if (at != 0) {
        exif[at] = bigEndian ? 0 : 1;
        exif[at + 1] = bigEndian ? 1 : 0;
    }
    return exif;
}

heif_error SetIdentityMatrix(heif_image *pixels) {
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
    if (!nclx) return kNoMemory;
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    // With the identity matrix there is no conversion to YCbCr, whose rounding would already lose
    // exact sample values before the encoder runs.
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    return heif_image_set_nclx_color_profile(pixels, nclx.get());
}

heif_error MakePixels(const Image &frame, Pixels *pixels) {
    const bool alpha = !frame.alpha.empty();
    heif_image *raw = nullptr;
    const heif_error created = heif_image_create(frame.width, frame.height, heif_colorspace_RGB,
                                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                                 &raw);
    if (created.code != heif_error_Ok) return created;
    // Owned from here on, so the return on a failed plane below releases the image too.
    pixels->reset(raw);
    const heif_error plane =
        heif_image_add_plane(raw, heif_channel_interleaved, frame.width, frame.height, alpha ? 32 : 24);
    if (plane.code != heif_error_Ok) return plane;
    int stride = 0;
    uint8_t *rows = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    const size_t width = static_cast<size_t>(frame.width);
    for (int y = 0; y < frame.height; ++y) {
        // libheif may pad its rows, so each starts at a multiple of stride, while the source rows
        // are packed: at width 5, row 2 starts at byte 30 of bgr and byte 10 of alpha.
        uint8_t *out = rows + static_cast<ptrdiff_t>(y) * stride;
        const uint8_t *bgr = frame.bgr.data() + y * width * 3;
        const uint8_t *a = alpha ? frame.alpha.data() + y * width : nullptr;
        for (size_t x = 0; x < width; ++x, bgr += 3) {
            *out++ = bgr[2];
            *out++ = bgr[1];
            *out++ = bgr[0];
            if (a) *out++ = a[x];
        }
    }
    return kOk;
}

namespace {

// The canvas, BGR and alpha, that the frames are drawn on in turn.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr, alpha;
};

// `frame` drawn on the canvas where it sits: through its alpha ("over")
// when it blends, else in place of what was there.
void Draw(const Image &frame, Canvas *canvas) {
    // Parts of the frame outside the canvas are skipped pixel by pixel, so a negative or
    // overhanging placement is allowed.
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
            // Without blending the alpha is copied as well, so a transparent pixel makes a hole in
            // what was drawn before. An opaque pixel gives the same result either way.
            if (!frame.placement.blend || a == 255) {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
                canvas->alpha[to] = static_cast<uint8_t>(a);
                continue;
            }
            // Porter and Duff's "over", in 255ths.
            const uint32_t below = canvas->alpha[to] * (255 - a) / 255;
            // At most 255, since below is at most 255 - a. Colours are averaged by their share of
            // it: 200 at alpha 128 over an opaque 100 gives below 127, total 255 and (25600 +
            // 12700 + 127) / 255 = 150. A total of 0 has no colour and would divide by zero.
            const uint32_t total = a + below;
            for (int c = 0; c < 3; ++c)
                out[c] = total == 0 ? 0 : static_cast<uint8_t>((in[c] * a + out[c] * below + total / 2) / total);
            canvas->alpha[to] = static_cast<uint8_t>(total);
        }
    }
}

void Clear(const Image &frame, Canvas *canvas) {
    // Bounds are clamped to the canvas first, so a frame lying wholly outside it clears nothing.
    // The area becomes transparent black.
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
    // An empty alpha is how an Image says it is opaque, and MakePixels then writes RGB without an
    // alpha channel.
    if (std::any_of(canvas.alpha.begin(), canvas.alpha.end(), [](uint8_t a) { return a != 255; }))
        still.alpha = canvas.alpha;
    still.metadata = frame.metadata;
    return still;
}

}  // namespace

bool CoversCanvas(const Image &frame, const Animation &animation) {
    return frame.placement.left == 0 && frame.placement.top == 0 && frame.width == animation.canvasWidth &&
           frame.height == animation.canvasHeight;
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
    // Starting the product with a size_t keeps it from being computed, and overflowing, in int.
    canvas.bgr.assign(size_t{3} * canvas.width * canvas.height, 0);
    canvas.alpha.assign(size_t{1} * canvas.width * canvas.height, 0);
    for (const Image *frame : frames) {
        // The copy must be taken before Draw changes the canvas; for other disposals an empty
        // Canvas spares copying the pixels.
        const Canvas before = frame->placement.disposal == FrameDisposal::Previous ? canvas : Canvas();
        Draw(*frame, &canvas);
        // Taken between drawing and disposal: a frame disposed to the background still shows in
        // its own still and is gone from the next one.
        stills.push_back(Still(canvas, *frame));
        if (frame->placement.disposal == FrameDisposal::Background) Clear(*frame, &canvas);
        if (frame->placement.disposal == FrameDisposal::Previous) canvas = before;
    }
    return stills;
}

std::vector<const Image *> FramesAsStills(const Image &image, std::vector<Image> *stills) {
    // Pages (no canvas), and frames that each cover the canvas, as they are.
    const bool pages = image.animation.canvasWidth == 0;
    bool asTheyAre = pages || CoversCanvas(image, image.animation);
    // One frame that does not cover the canvas sends the whole sequence to be drawn, since later
    // pictures depend on earlier ones.
    for (const Image &frame : image.laterFrames) asTheyAre = asTheyAre && (pages || CoversCanvas(frame, image.animation));
    std::vector<const Image *> frames;
    if (asTheyAre) {
        frames.push_back(&image);
        for (const Image &frame : image.laterFrames) frames.push_back(&frame);
        return frames;
    }
    *stills = Stills(image);
    // Pointers are taken only once the vector is complete; the caller must neither grow nor
    // destroy it while using them.
    for (const Image &still : *stills) frames.push_back(&still);
    return frames;
}

// Adds to what is there, so the data may arrive in any number of pieces; the vector must be empty
// before the first.
heif_error Append(heif_context *, const void *data, size_t size, void *userdata) {
    auto *out = static_cast<std::vector<uint8_t> *>(userdata);
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
    return kOk;
}

// On Ok *error is left alone. The colon appears only when libheif gives a non-empty message.
bool Failed(const heif_error &status, const char *format, const char *what, std::string *error) {
    if (status.code == heif_error_Ok) return true;
    *error = std::string("cannot encode ") + format + " (" + what + (status.message && *status.message ? ": " : "") +
             (status.message ? status.message : "") + ")";
    return false;
}

int QualityOf(const Image &frame, const EncodeSettings &settings) {
    // Zero or less means no quality was asked for. A setting of 120 becomes 100; a setting of 0
    // with an input coded at 82 gives 82, and with no known quality gives kDefaultQuality.
    if (settings.quality > 0) return std::min(settings.quality, 100);
    const int own = frame.metadata.coding != nullptr ? frame.metadata.coding->LossyQuality() : 0;
    return own > 0 ? own : kDefaultQuality;
}

namespace {

// Said as "(memory)" alone.
constexpr heif_error kOutOfMemory = {heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""};

bool AddFrame(heif_context *context, const Image &frame, const EncodeSettings &settings, const HeifCoding &coding,
              std::string *error) {
    const auto ok = [&](const heif_error &status, const char *what) {
        return Failed(status, coding.format, what, error);
    };
    const MetadataFit fit = FitMetadata(frame.metadata, false, settings.metadata);
    Pixels pixels;
    if (!ok(MakePixels(frame, &pixels), "its image")) return false;
    if (settings.lossless && !ok(SetIdentityMatrix(pixels.get()), "its colour description")) return false;
    const std::vector<uint8_t> &icc = frame.metadata.iccProfile;
    if (fit.Keeps(kPlaceIccProfile) &&
        !ok(heif_image_set_raw_color_profile(pixels.get(), "prof", icc.data(), icc.size()), "its ICC profile"))
        return false;
    heif_encoder *rawEncoder = nullptr;
    const std::string noEncoder = std::string("no ") + coding.encoder + " encoder";
    if (!ok(heif_context_get_encoder_for_format(context, coding.compression, &rawEncoder), noEncoder.c_str()))
        return false;
    const Encoder encoder(rawEncoder);
    // configure is handed error itself, so its failure is returned without going through Failed.
    if (!coding.configure(encoder.get(), frame, settings, error)) return false;
    const Options options(heif_encoding_options_alloc());
    if (!options) return ok(kOutOfMemory, "memory");
    options->save_alpha_channel = 1;
    // The orientation the EXIF states, written as the boxes even when the
    // EXIF itself is left out: it is how the picture is shown.
    options->image_orientation = OrientationOf(frame.metadata.exif);
    heif_image_handle *rawHandle = nullptr;
    const std::string theEncoder = std::string("the ") + coding.encoder + " encoder";
    if (!ok(heif_context_encode_image(context, pixels.get(), encoder.get(), options.get(), &rawHandle),
            theEncoder.c_str()))
        return false;
    const Handle handle(rawHandle);
    // The orientation is already in the encoding options, so the EXIF copy is made neutral; a
    // reader that applied both would turn the picture twice.
    if (fit.Keeps(kPlaceExif)) {
        const std::vector<uint8_t> exif = WithOrientationNormal(frame.metadata.exif);
        if (!ok(heif_context_add_exif_metadata(context, handle.get(), exif.data(), static_cast<int>(exif.size())),
                "its EXIF"))
            return false;
    }
    const std::string &xmp = frame.metadata.xmp;
    // XMP that is not kept counts as success, and the frame is done.
    return !fit.Keeps(kPlaceXmp) ||
           ok(heif_context_add_XMP_metadata(context, handle.get(), xmp.data(), static_cast<int>(xmp.size())),
              "its XMP");
}

bool WriteFrames(const Image &image, const EncodeSettings &settings, const HeifCoding &coding,
                 std::vector<uint8_t> *out, std::string *error) {
    const Context context(heif_context_alloc());
    if (!context) return Failed(kOutOfMemory, coding.format, "memory", error);
    // Declared outside the loop because the frame pointers may point into it and must stay valid
    // until the last frame is encoded.
    std::vector<Image> stills;
    for (const Image *frame : FramesAsStills(image, &stills))
        if (!AddFrame(context.get(), *frame, settings, coding, error)) return false;
    heif_writer writer = {};
    writer.writer_api_version = 1;
    writer.write = Append;
    // out travels as the userdata that Append casts back, so its type must stay
    // std::vector<uint8_t>.
    return Failed(heif_context_write(context.get(), &writer, out), coding.format, "writing the file", error);
}

}  // namespace

bool EncodeFrames(const Image &image, const EncodeSettings &settings, const HeifCoding &coding,
                  std::vector<uint8_t> *out, std::string *error) {
    // Append only adds, so old contents would end up in front of the file. The second clear drops
    // whatever a failed write had already delivered.
    out->clear();
    const bool ok = WriteFrames(image, settings, coding, out, error);
    if (!ok) out->clear();
    return ok;
}

}  // namespace heif_write
