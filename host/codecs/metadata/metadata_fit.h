// Which of an image's metadata blocks an output keeps, and why one is left
// out: one decision, which the encoders follow and the listing of
// `apply --verbose` reads. A profile is written only where it still describes
// the pixels written: an RGB profile on colour output, a grey one on grey
// output, never a CMYK one (filterhost writes no CMYK).
#ifndef FILTERHOST_METADATA_FIT_H
#define FILTERHOST_METADATA_FIT_H

#include <string>
#include <vector>

#include "host/codecs/model/format_table.h"
#include "host/codecs/model/image.h"

// Why `profile` does not fit output of these colours ("CMYK profile on RGB
// output"), or null when it fits.
const char *ProfileMismatch(const std::vector<uint8_t> &profile, bool greyOutput);

// EXIF as the model holds it starts with a TIFF header ("II*\0" or
// "MM\0*"); PNG's readers refuse an eXIf chunk that does not.
bool IsExifBlock(const std::vector<uint8_t> &exif);

// Every pixel grey: PNG then writes one channel, as ImageMagick does.
bool AllPixelsGrey(const Image &image);

// Whether the output of `format` is grey for this image.
bool WritesGrey(const Image &image, ImageFormat format);

// The blocks of the places in `places`, by the names the listing gives
// them, in one order: "ICC profile, EXIF, XMP, comments"; "" for none.
std::string PlaceNames(uint32_t places);

struct BlockLeftOut {
    std::string block;  // "ICC profile", "EXIF"
    std::string why;    // "CMYK profile on RGB output", "no place in BMP"
};

// What one output keeps of an image's metadata, decided once a file: the
// encoder writes the blocks kept and `apply --verbose` names the others.
struct MetadataFit {
    uint32_t kept = 0;                  // MetadataPlace bits of the blocks the image has that are written
    std::vector<BlockLeftOut> leftOut;  // the others, each with why, in the listing's order
    bool Keeps(MetadataPlace place) const { return (kept & place) != 0; }
};

// The decision for `metadata` written as `format`, its pixels grey or not:
// a block is kept where the format has a place for it, EXIF only with its
// TIFF header, a profile only where it fits (ProfileMismatch); none with
// `strip`.
MetadataFit FitMetadata(const ImageMetadata &metadata, ImageFormat format, bool greyOutput,
                        const EncodeSettings &settings);

#endif
