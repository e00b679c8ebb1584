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

bool Failed(const heif_error &status, const char *what, std::string *error) {
    return heif_write::Failed(status, "HEIC", what, error);
}

// x265 runs at libheif's own preset (slow), which neither libvips' heifsave
// nor ImageMagick changes.
bool Configure(heif_encoder *encoder, const Image &frame, const EncodeSettings &settings, std::string *error) {
    const bool fullChroma =
        settings.lossless || (frame.metadata.coding != nullptr && frame.metadata.coding->FullChroma());
    const heif_error quality = settings.lossless ? heif_encoder_set_lossless(encoder, 1)
                                                 : heif_encoder_set_lossy_quality(encoder, QualityOf(frame, settings));
    return Failed(quality, "its quality", error) &&
           Failed(heif_encoder_set_parameter_string(encoder, "chroma", fullChroma ? "444" : "420"), "its chroma",
                  error);
}

constexpr HeifCoding kHeicCoding = {"HEIC", heif_compression_HEVC, "HEVC", Configure};

}  // namespace

bool EncodeHeic(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    if (const char *missing = HevcEncoderMissing()) {
        out->clear();
        *error = std::string("HEIC is not written without ") + missing;
        return false;
    }
    return EncodeFrames(image, settings, kHeicCoding, out, error);
}
