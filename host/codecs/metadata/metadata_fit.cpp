/*
 * Decides which of an image's metadata blocks an output can carry, and gives a reason for those
 * left out. ChooseMetadata joins what the format has places for with what the user keeps, and
 * WritesGrey and FitMetadata both work from that choice. FitMetadata takes the grey or colour
 * decision as an argument, since a colour profile is checked against it. One table of block kinds
 * drives the --keep parser, the listed names and the fit.
 */
#include "host/codecs/metadata/metadata_fit.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/codecs/metadata/comments.h"

namespace {

// A block's name as the listing gives it, its name in a --keep list, and
// whether the image has it.
struct BlockKind {
    MetadataPlace place;
    const char *name;
    const char *keepName;
    bool (*present)(const ImageMetadata &);
};

// Comments and other text share the list m.text; these two tests split it, so that each can be
// kept or dropped without the other.
bool HasComments(const ImageMetadata &m) { return std::any_of(m.text.begin(), m.text.end(), IsComment); }
bool HasOtherText(const ImageMetadata &m) {
    return std::any_of(m.text.begin(), m.text.end(), [](const TextItem &t) { return !IsComment(t); });
}

// The order here is the order of the names in messages and of the blocks in a fit's reasons.
const BlockKind kBlockKinds[] = {
    {kPlaceIccProfile, "ICC profile", "icc", [](const ImageMetadata &m) { return !m.iccProfile.empty(); }},
    {kPlaceExif, "EXIF", "exif", [](const ImageMetadata &m) { return !m.exif.empty(); }},
    {kPlaceXmp, "XMP", "xmp", [](const ImageMetadata &m) { return !m.xmp.empty(); }},
    {kPlacePhotoshop, "IPTC/Photoshop data", "iptc", [](const ImageMetadata &m) { return !m.photoshop.empty(); }},
    {kPlaceComments, "comments", "comment", HasComments},
    {kPlaceOtherText, "text", "text", HasOtherText},
    {kPlaceResolution, "resolution", "resolution",
     [](const ImageMetadata &m) { return m.resolution.unit != ResolutionUnit::None; }},
    {kPlaceColourChunks, "PNG colour chunks", "colour", [](const ImageMetadata &m) { return !m.colourChunks.empty(); }},
};

// In a --keep list: what a frame's coding carries of its format's own,
// which only that format writes back (a GeoTIFF's georeferencing).
constexpr char kOwnKeepName[] = "own";

}  // namespace

// Null means that the profile fits. formatHasGrey changes only the wording for a grey profile on
// colour output, not whether it fits.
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

// The signatures hold a NUL, so they are compared by length; a string comparison would stop after
// "MM".
bool IsExifBlock(const std::vector<uint8_t> &exif) {
    return exif.size() >= 4 && (std::memcmp(exif.data(), "II*\0", 4) == 0 || std::memcmp(exif.data(), "MM\0*", 4) == 0);
}

// Expects three bytes to a pixel with no padding between rows. An image without pixels counts as
// grey.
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
    if (metadata.iccProfile.empty() || (choice.kept.places & kPlaceIccProfile) == 0) return false;
    MetadataFit fit;
    // A format's rule goes before its plain list of places. When it returns true it has settled
    // the block, and the answer is in the scratch fit.
    if (choice.formatRule != nullptr && choice.formatRule(kPlaceIccProfile, metadata, &fit))
        return fit.Keeps(kPlaceIccProfile);
    return (choice.places & kPlaceIccProfile) != 0;
}

}  // namespace

// Grey pixels alone do not decide it: an RGB profile that will be written keeps the output in
// colour, as it would not fit grey, and a grey one makes it grey unless the format never writes
// grey.
bool WritesGrey(bool pixelsGrey, const ImageMetadata &metadata, const MetadataChoice &choice) {
    if (!pixelsGrey || choice.greyOutput == GreyOutput::Never) return false;
    // A profile that will not be written counts as Invalid here, so a stripped RGB profile no
    // longer holds grey pixels in colour.
    switch (ProfileHasAPlace(metadata, choice) ? ColourSpaceOf(metadata.iccProfile) : ProfileColourSpace::Invalid) {
        case ProfileColourSpace::Rgb: return false;
        case ProfileColourSpace::Grey: return true;
        default: return choice.greyOutput == GreyOutput::WhenPixelsAre;  // none written, or one that fits neither
    }
}

// A bit without a row in the table, such as kPlaceFormatOwn, adds no name.
std::string PlaceNames(uint32_t places) {
    std::string names;
    for (const BlockKind &kind : kBlockKinds)
        if ((places & kind.place) != 0) names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return names;
}

MetadataChoice ChooseMetadata(const ImageFormatRow &format, const KeptBlocks &kept) {
    MetadataChoice choice;
    choice.kept = kept;
    choice.greyOutput = format.greyOutput;
    choice.places = format.metadataPlaces;
    choice.noPlace = std::string("no place in ") + format.name;
    choice.formatRule = format.fitRule;
    return choice;
}

// With no places kept, each block present fails FitMetadata's first test and is listed with this
// reason.
KeptBlocks StripBlocks() { return {0, "--strip"}; }

bool ParseKeptBlocks(const std::string &list, KeptBlocks *kept, std::string *error) {
    *kept = {0, "not in --keep"};
    size_t start = 0;
    // The bound is inclusive so that an empty last name is seen: "exif," gives "exif", then "" at
    // 5, which is refused, as is an empty list.
    while (start <= list.size()) {
        // Without a further comma find returns npos, which min turns into the list's size; start
        // then becomes size + 1 and ends the loop.
        const size_t end = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, end - start);
        const auto kind = std::find_if(std::begin(kBlockKinds), std::end(kBlockKinds),
                                       [&](const BlockKind &k) { return name == k.keepName; });
        // This name has no row in the table, so it must be tested before the lookup's failure is
        // reported.
        if (name == kOwnKeepName) {
            kept->places |= kPlaceFormatOwn;
            start = end + 1;
            continue;
        }
        if (kind == std::end(kBlockKinds)) {
            *error = "--keep takes a list of " + KeptBlockNames() + " (not '" + name + "')";
            // *kept still holds the places of the names before the bad one.
            return false;
        }
        kept->places |= kind->place;
        start = end + 1;
    }
    return true;
}

std::string KeptBlockNames() {
    std::string names;
    for (const BlockKind &kind : kBlockKinds) names += (names.empty() ? "" : ", ") + std::string(kind.keepName);
    return names + ", " + kOwnKeepName;
}

// The order of the tests picks the reason given: the user's choice first, then the format's rule,
// its places, and last the block's own content. A block the image lacks is neither kept nor
// reported.
MetadataFit FitMetadata(const ImageMetadata &metadata, bool greyOutput, const MetadataChoice &choice) {
    MetadataFit fit;
    for (const BlockKind &kind : kBlockKinds) {
        if (!kind.present(metadata)) continue;
        // Assigned inside the profile's condition below, so in that branch it is not null and
        // serves as the reason.
        const char *mismatch = nullptr;
        if ((choice.kept.places & kind.place) == 0) {
            fit.leftOut.push_back({kind.name, choice.kept.why});
        } else if (choice.formatRule != nullptr && choice.formatRule(kind.place, metadata, &fit)) {
            // The rule was handed the fit and has dealt with the block, so nothing is added here.
            continue;
        } else if ((choice.places & kind.place) == 0) {
            fit.leftOut.push_back({kind.name, choice.noPlace});
        } else if (kind.place == kPlaceExif && !IsExifBlock(metadata.exif)) {
            fit.leftOut.push_back({kind.name, "no TIFF header"});
        } else if (kind.place == kPlaceIccProfile && (mismatch = ProfileMismatch(metadata.iccProfile, greyOutput,
                                                                          choice.greyOutput != GreyOutput::Never))) {
            fit.leftOut.push_back({kind.name, mismatch});
        } else {
            fit.kept |= kind.place;
        }
    }
    // Only a format rule can accept the coding's own data; without one, or when it returns false,
    // the data is listed as having no place. An empty name means there is none to report.
    if (metadata.coding != nullptr) {
        const std::string own = metadata.coding->OwnMetadata();
        if (!own.empty() && (choice.kept.places & kPlaceFormatOwn) == 0)
            fit.leftOut.push_back({own, choice.kept.why});
        else if (!own.empty() && (choice.formatRule == nullptr || !choice.formatRule(kPlaceFormatOwn, metadata, &fit)))
            fit.leftOut.push_back({own, choice.noPlace});
        // What the coding itself dropped is reported whatever the user chose to keep.
        for (const BlockLeftOut &dropped : metadata.coding->OwnMetadataDropped()) fit.leftOut.push_back(dropped);
    }
    return fit;
}
