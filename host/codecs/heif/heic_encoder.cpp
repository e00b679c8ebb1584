// HEIC written through libheif and x265, libheif's x265 back end being a
// plug-in that ships apart (hevc_plugin.cpp): as AVIF is written
// (avif_encoder.cpp), every frame a top-level image of its own, the first
// the primary one, an animation's frames as the canvas shows each; alpha as
// an alpha plane; the ICC profile, EXIF and XMP as the fit keeps them; an
// EXIF Orientation other than 1 as the irot and imir boxes, the EXIF then
// saying 1. 8 bits, chroma 4:2:0 unless the input's own coding kept it
// whole; --lossless as x265's lossless coding of 4:4:4 samples that are
// the RGB values themselves.
#include <algorithm>
#include <string>

#include <libheif/heif.h>

#include "host/codecs/heif/heif_format.h"
#include "host/codecs/heif/heif_write.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace {

using namespace heif_write;

// libvips' heifsave writes at Q 50 and leaves x265 at libheif's own preset
// (slow), as ImageMagick does, whose default quality is libheif's, 50 too.
constexpr int kDefaultQuality = 50;

bool Failed(const heif_error &status, const char *what, std::string *error) {
    if (status.code == heif_error_Ok) return true;
    *error = std::string("cannot encode HEIC (") + what + (status.message && *status.message ? ": " : "") +
             (status.message ? status.message : "") + ")";
    return false;
}

int QualityOf(const Image &frame, const EncodeSettings &settings) {
    if (settings.quality > 0) return std::min(settings.quality, 100);
    const int own = frame.metadata.coding != nullptr ? frame.metadata.coding->LossyQuality() : 0;
    return own > 0 ? own : kDefaultQuality;
}

bool Configure(heif_encoder *encoder, const Image &frame, const EncodeSettings &settings, std::string *error) {
    const bool fullChroma =
        settings.lossless || (frame.metadata.coding != nullptr && frame.metadata.coding->FullChroma());
    const heif_error quality = settings.lossless ? heif_encoder_set_lossless(encoder, 1)
                                                 : heif_encoder_set_lossy_quality(encoder, QualityOf(frame, settings));
    return Failed(quality, "its quality", error) &&
           Failed(heif_encoder_set_parameter_string(encoder, "chroma", fullChroma ? "444" : "420"), "its chroma",
                  error);
}

bool AddFrame(heif_context *context, const Image &frame, const EncodeSettings &settings, std::string *error) {
    const MetadataFit fit = FitMetadata(frame.metadata, false, settings.metadata);
    Pixels pixels;
    if (!Failed(MakePixels(frame, &pixels), "its image", error)) return false;
    if (settings.lossless && !Failed(SetIdentityMatrix(pixels.get()), "its colour description", error)) return false;
    const std::vector<uint8_t> &icc = frame.metadata.iccProfile;
    if (fit.Keeps(kPlaceIccProfile) &&
        !Failed(heif_image_set_raw_color_profile(pixels.get(), "prof", icc.data(), icc.size()), "its ICC profile",
                error))
        return false;
    heif_encoder *rawEncoder = nullptr;
    if (!Failed(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &rawEncoder), "no HEVC encoder",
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
                "the HEVC encoder", error))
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

bool EncodeFrames(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    if (const char *missing = HevcEncoderMissing()) {
        *error = std::string("HEIC is not written without ") + missing;
        return false;
    }
    const Context context(heif_context_alloc());
    if (!context) return Failed({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""}, "memory", error);
    std::vector<Image> stills;
    for (const Image *frame : FramesAsStills(image, &stills))
        if (!AddFrame(context.get(), *frame, settings, error)) return false;
    heif_writer writer = {};
    writer.writer_api_version = 1;
    writer.write = Append;
    return Failed(heif_context_write(context.get(), &writer, out), "writing the file", error);
}

}  // namespace

bool EncodeHeic(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    out->clear();
    const bool ok = EncodeFrames(image, settings, out, error);
    if (!ok) out->clear();
    return ok;
}
