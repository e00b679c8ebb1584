// The kinds of metadata block a format has a place for (a mask in each
// format's row), and what one output keeps of a frame's blocks: the fit,
// which metadata/metadata_fit.h decides and the encoders follow.
#ifndef FILTERHOST_METADATA_PLACES_H
#define FILTERHOST_METADATA_PLACES_H

#include <stdint.h>

#include <string>
#include <vector>

struct ImageMetadata;

enum MetadataPlace : uint32_t {
    kPlaceIccProfile = 1u << 0,
    kPlaceExif = 1u << 1,
    kPlaceXmp = 1u << 2,
    kPlacePhotoshop = 1u << 3,   // IPTC and Photoshop's other resources
    kPlaceComments = 1u << 4,    // text items that are comments (metadata/comments.h)
    kPlaceOtherText = 1u << 5,   // text items with any other keyword
    kPlaceResolution = 1u << 6,
    kPlaceColourChunks = 1u << 7,  // gAMA, cHRM, sRGB, cICP (ImageMetadata::colourChunks)
    // The metadata that a frame's coding carries of its own format
    // (FormatCoding::OwnMetadata): kept only where the output format's
    // own rule keeps it, whatever its mask says.
    kPlaceFormatOwn = 1u << 8,
};
inline constexpr uint32_t kPlaceAll = 0x1FFu;

// Whether a format writes an image whose pixels are all grey as grey (one
// channel); the profile the output writes has the last word
// (WritesGrey, metadata/metadata_fit.h): an RGB one keeps the output RGB,
// a grey one makes it grey wherever the format has grey.
enum class GreyOutput {
    Never,            // always RGB
    WhenPixelsAre,    // grey unless an RGB profile is written, the smallest layout
    WithGreyProfile,  // grey only where a grey profile is written
};

struct BlockLeftOut {
    std::string block;  // "ICC profile", "EXIF"
    std::string why;    // "CMYK profile on RGB output", "no place in BMP"
};

// What one output keeps of a frame's metadata: the encoder writes the
// blocks kept and `apply --verbose` names the others.
struct MetadataFit {
    uint32_t kept = 0;                  // MetadataPlace bits of the blocks the frame has that are written
    std::vector<BlockLeftOut> leftOut;  // the others, each with why, in the listing's order
    bool Keeps(MetadataPlace place) const { return (kept & place) != 0; }
};

// A format's own rule for one block that the frame has, asked before the
// shared rules: true when it has decided the block itself (kept, or left
// out with why, in *fit), false to leave it to them.
using MetadataFitRule = bool (*)(MetadataPlace place, const ImageMetadata &metadata, MetadataFit *fit);

// The blocks the user keeps wherever they have a place: every kind, none
// (--strip) or those --keep names.
struct KeptBlocks {
    uint32_t places = kPlaceAll;  // MetadataPlace bits
    std::string why;              // why the others are left out: "--strip", "not in --keep"
};

// What one output may write of the metadata of any frame it is given,
// decided once an output from its format and the blocks the user keeps
// (ChooseMetadata in metadata/metadata_fit.h).
struct MetadataChoice {
    KeptBlocks kept = {0, ""};             // left as it is: none
    uint32_t places = 0;                   // MetadataPlace bits the output's format has a place for
    std::string noPlace;                   // why a block without one is left out: "no place in BMP"
    MetadataFitRule formatRule = nullptr;  // the format's own rules, for the blocks kept
    GreyOutput greyOutput = GreyOutput::Never;  // the output format's, whatever is kept
};

#endif
