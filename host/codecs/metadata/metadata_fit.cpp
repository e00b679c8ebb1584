#include "host/codecs/metadata/metadata_fit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "host/codecs/metadata/comments.h"
#include "host/codecs/metadata/exif_first_directory.h"
#include "host/codecs/metadata/tiff_text_tags.h"

namespace {

// A block's name as the listing gives it, and whether the image has it.
struct BlockKind {
    MetadataPlace place;
    const char *name;
    bool (*present)(const ImageMetadata &);
};

bool HasComments(const ImageMetadata &m) { return std::any_of(m.text.begin(), m.text.end(), IsComment); }
bool HasOtherText(const ImageMetadata &m) {
    return std::any_of(m.text.begin(), m.text.end(), [](const TextItem &t) { return !IsComment(t); });
}

const BlockKind kBlockKinds[] = {
    {kPlaceIccProfile, "ICC profile", [](const ImageMetadata &m) { return !m.iccProfile.empty(); }},
    {kPlaceExif, "EXIF", [](const ImageMetadata &m) { return !m.exif.empty(); }},
    {kPlaceXmp, "XMP", [](const ImageMetadata &m) { return !m.xmp.empty(); }},
    {kPlacePhotoshop, "IPTC/Photoshop data", [](const ImageMetadata &m) { return !m.photoshop.empty(); }},
    {kPlaceComments, "comments", HasComments},
    {kPlaceOtherText, "text", HasOtherText},
    {kPlaceResolution, "resolution", [](const ImageMetadata &m) { return m.resolution.unit != ResolutionUnit::None; }},
    {kPlacePngColour, "PNG colour chunks", [](const ImageMetadata &m) { return !m.pngColour.empty(); }},
};

// The resolution an EXIF block's first directory states, per inch, or 0.
double ExifDpi(const std::vector<ExifField> &fields, uint16_t tag) {
    uint32_t unit = 2;  // inches, EXIF's default
    double value = 0;
    for (const ExifField &f : fields) {
        if (!TiffTakes(f)) continue;
        if (f.tag == kExifResolutionUnitTag) unit = f.numbers[0];
        if (f.tag == tag) value = static_cast<double>(f.numbers[0]) / f.numbers[1];
    }
    return unit == 3 ? value * 2.54 : unit == 2 ? value : 0;
}

double Dpi(const Resolution &r, uint32_t value) {
    switch (r.unit) {
        case ResolutionUnit::PerInch: return value;
        case ResolutionUnit::PerCentimetre: return value * 2.54;
        case ResolutionUnit::PerMetre: return value * 0.0254;
        default: return 0;
    }
}

// What of an EXIF block a TIFF page cannot hold, as the TIFF encoder
// writes it (tiff_metadata.h): the first directory's tags without a place
// in the page's directory, a description where a comment holds that tag,
// a resolution where the image's own differs, and the thumbnail.
void ExifLeftOutOfTiff(const ImageMetadata &m, std::vector<BlockLeftOut> *left) {
    const std::vector<ExifField> fields = ExifFirstDirectory(m.exif);
    std::string noPlace;
    std::vector<BlockLeftOut> overridden;
    for (const ExifField &f : fields) {
        if (f.tag == kExifPointerTag || f.tag == kGpsPointerTag) continue;
        if (!TiffTakes(f)) {
            noPlace += (noPlace.empty() ? "" : ", ") + ExifTagName(f.tag);
            continue;
        }
        // A text item written to the same tag comes first (tiff_metadata.h).
        for (const TiffTextTag &t : kTiffTextTags) {
            if (t.tag != f.tag) continue;
            const std::string written = TiffTagText(m.text, t);
            if (!written.empty() && written != f.text)
                overridden.push_back({"EXIF " + ExifTagName(f.tag),
                                      (t.tag == kExifImageDescriptionTag ? std::string("the comment")
                                                                         : "the text item " + std::string(t.keyword)) +
                                          " holds TIFF's " + ExifTagName(f.tag)});
        }
    }
    if (!noPlace.empty()) left->push_back({"EXIF " + noPlace, "no place in TIFF"});
    left->insert(left->end(), overridden.begin(), overridden.end());
    const Resolution &r = m.resolution;
    const double exifX = ExifDpi(fields, kExifXResolutionTag), exifY = ExifDpi(fields, kExifYResolutionTag);
    const auto differs = [](double a, double b) { return std::fabs(a - b) > 0.005 * std::max(a, b); };
    if (r.unit != ResolutionUnit::None && exifX > 0 && exifY > 0 &&
        (differs(exifX, Dpi(r, r.x)) || differs(exifY, Dpi(r, r.y))))
        left->push_back({"EXIF resolution", "the image's own is written"});
    if (HasSecondDirectory(m.exif)) left->push_back({"EXIF thumbnail", "no place in TIFF"});
}

// TIFF has a tag for some text items besides the comment (tiff:artist,
// tiff:make, ...): those are written, the others left out by name.
void FitTextToTiff(const ImageMetadata &m, MetadataFit *fit) {
    std::string noPlace;
    bool some = false;
    for (const TextItem &item : m.text) {
        if (IsComment(item)) continue;
        if (TiffTextTagFor(item.keyword) != nullptr) {
            some = true;
        } else if (noPlace.find(item.keyword) == std::string::npos) {
            noPlace += (noPlace.empty() ? "" : ", ") + item.keyword;
        }
    }
    if (some) fit->kept |= kPlaceOtherText;
    if (!noPlace.empty()) fit->leftOut.push_back({some ? "text " + noPlace : std::string("text"), "no place in TIFF"});
}

}  // namespace

const char *ProfileMismatch(const std::vector<uint8_t> &profile, bool greyOutput) {
    switch (ColourSpaceOf(profile)) {
        case ProfileColourSpace::Rgb:
            return greyOutput ? "RGB profile on grey output" : nullptr;
        case ProfileColourSpace::Grey:
            return greyOutput ? nullptr : "grey profile on RGB output";
        case ProfileColourSpace::Cmyk:
            return greyOutput ? "CMYK profile on grey output" : "CMYK profile on RGB output";
        case ProfileColourSpace::Other:
            return "profile of another colour space";
        case ProfileColourSpace::Invalid:
            break;
    }
    return "not a valid ICC profile";
}

bool IsExifBlock(const std::vector<uint8_t> &exif) {
    return exif.size() >= 4 && (std::memcmp(exif.data(), "II*\0", 4) == 0 || std::memcmp(exif.data(), "MM\0*", 4) == 0);
}

bool AllPixelsGrey(const Image &image) {
    const uint8_t *p = image.bgr.data();
    for (size_t i = 0, n = image.bgr.size(); i < n; i += 3)
        if (p[i] != p[i + 1] || p[i] != p[i + 2]) return false;
    return true;
}

bool WritesGrey(const Image &image, ImageFormat format) {
    const ImageFormatRow *row = FormatRow(format);
    return row != nullptr && row->greyOutput == GreyOutput::WhenPixelsAre && AllPixelsGrey(image);
}

std::string PlaceNames(uint32_t places) {
    std::string names;
    for (const BlockKind &kind : kBlockKinds)
        if ((places & kind.place) != 0) names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return names;
}

MetadataFit FitMetadata(const ImageMetadata &metadata, ImageFormat format, bool greyOutput,
                        const EncodeSettings &settings) {
    const ImageFormatRow *row = FormatRow(format);
    const uint32_t places = row != nullptr && !settings.strip ? row->metadataPlaces : 0;
    const std::string why = settings.strip ? "--strip" : std::string("no place in ") + FormatName(format);
    MetadataFit fit;
    for (const BlockKind &kind : kBlockKinds) {
        if (!kind.present(metadata)) continue;
        const char *mismatch = nullptr;
        if (kind.place == kPlaceOtherText && format == ImageFormat::Tiff && !settings.strip) {
            FitTextToTiff(metadata, &fit);
        } else if ((places & kind.place) == 0) {
            fit.leftOut.push_back({kind.name, why});
        } else if (kind.place == kPlaceExif && !IsExifBlock(metadata.exif)) {
            fit.leftOut.push_back({kind.name, "no TIFF header"});
        } else if (kind.place == kPlaceIccProfile && (mismatch = ProfileMismatch(metadata.iccProfile, greyOutput))) {
            fit.leftOut.push_back({kind.name, mismatch});
        } else {
            // TIFF keeps the block, less what its own directory cannot hold.
            if (kind.place == kPlaceExif && format == ImageFormat::Tiff) ExifLeftOutOfTiff(metadata, &fit.leftOut);
            fit.kept |= kind.place;
        }
    }
    return fit;
}
