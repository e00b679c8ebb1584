#include "host/codecs/metadata/metadata_fit.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/codecs/metadata/comments.h"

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
    {kPlaceColourChunks, "PNG colour chunks", [](const ImageMetadata &m) { return !m.colourChunks.empty(); }},
};

}  // namespace

const char *ProfileMismatch(const std::vector<uint8_t> &profile, bool greyOutput, bool formatHasGrey) {
    switch (ColourSpaceOf(profile)) {
        case ProfileColourSpace::Rgb:
            return greyOutput ? "RGB profile on grey output" : nullptr;
        case ProfileColourSpace::Grey:
            if (greyOutput) return nullptr;
            // A grey profile goes grey where the format has grey, unless the
            // pixels are not (the filter made colour of grey).
            return formatHasGrey ? "grey profile on colour pixels" : "grey profile on RGB output";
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

namespace {

// Whether the output has a place for the frame's profile, leaving aside
// whether it fits the pixels.
bool ProfileHasAPlace(const ImageMetadata &metadata, const MetadataChoice &choice) {
    if (metadata.iccProfile.empty()) return false;
    MetadataFit fit;
    if (choice.formatRule != nullptr && choice.formatRule(kPlaceIccProfile, metadata, &fit))
        return fit.Keeps(kPlaceIccProfile);
    return (choice.places & kPlaceIccProfile) != 0;
}

}  // namespace

bool WritesGrey(bool pixelsGrey, const ImageMetadata &metadata, const MetadataChoice &choice) {
    if (!pixelsGrey || choice.greyOutput == GreyOutput::Never) return false;
    switch (ProfileHasAPlace(metadata, choice) ? ColourSpaceOf(metadata.iccProfile) : ProfileColourSpace::Invalid) {
        case ProfileColourSpace::Rgb: return false;
        case ProfileColourSpace::Grey: return true;
        default: return choice.greyOutput == GreyOutput::WhenPixelsAre;  // none written, or one that fits neither
    }
}

std::string PlaceNames(uint32_t places) {
    std::string names;
    for (const BlockKind &kind : kBlockKinds)
        if ((places & kind.place) != 0) names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return names;
}

MetadataChoice ChooseMetadata(const ImageFormatRow &format, bool strip) {
    MetadataChoice choice;
    choice.greyOutput = format.greyOutput;
    if (strip) {
        choice.why = "--strip";
        return choice;
    }
    choice.places = format.metadataPlaces;
    choice.why = std::string("no place in ") + format.name;
    choice.formatRule = format.fitRule;
    return choice;
}

MetadataFit FitMetadata(const ImageMetadata &metadata, bool greyOutput, const MetadataChoice &choice) {
    MetadataFit fit;
    for (const BlockKind &kind : kBlockKinds) {
        if (!kind.present(metadata)) continue;
        const char *mismatch = nullptr;
        if (choice.formatRule != nullptr && choice.formatRule(kind.place, metadata, &fit)) {
            continue;
        } else if ((choice.places & kind.place) == 0) {
            fit.leftOut.push_back({kind.name, choice.why});
        } else if (kind.place == kPlaceExif && !IsExifBlock(metadata.exif)) {
            fit.leftOut.push_back({kind.name, "no TIFF header"});
        } else if (kind.place == kPlaceIccProfile && (mismatch = ProfileMismatch(metadata.iccProfile, greyOutput,
                                                                          choice.greyOutput != GreyOutput::Never))) {
            fit.leftOut.push_back({kind.name, mismatch});
        } else {
            fit.kept |= kind.place;
        }
    }
    return fit;
}
