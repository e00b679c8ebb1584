// Which of an image's metadata blocks an output keeps, and why one is left
// out: one decision, which the encoders follow and the listing of
// `apply --verbose` reads; the encoders never decide it themselves. A profile is written only where it still describes
// the pixels written: an RGB profile on colour output, a grey one on grey
// output, never a CMYK one (filterhost writes no CMYK).
#ifndef FILTERHOST_METADATA_FIT_H
#define FILTERHOST_METADATA_FIT_H

#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"
#include "host/codecs/model/image.h"

// Why `profile` does not fit output of these colours ("CMYK profile on RGB
// output"), or null when it fits. `formatHasGrey`: RGB output of a format
// that writes grey is of colour pixels ("grey profile on colour pixels").
const char *ProfileMismatch(const std::vector<uint8_t> &profile, bool greyOutput, bool formatHasGrey = false);

// EXIF as the model holds it starts with a TIFF header ("II*\0" or
// "MM\0*"); PNG's readers refuse an eXIf chunk that does not.
bool IsExifBlock(const std::vector<uint8_t> &exif);

// Every pixel grey.
bool AllPixelsGrey(const Image &image);

// Whether an output under `choice` writes a frame with this metadata as
// grey, its pixels all grey or not: the one decision of the colour model,
// which every encoder of a format that has grey follows, whole-image or
// streamed, and the listing too. Grey pixels are written grey where the
// format's greyOutput says so, and the profile the output writes decides
// it: an RGB one keeps them RGB, a grey one makes them grey wherever the
// format has grey. Colour pixels are RGB.
bool WritesGrey(bool pixelsGrey, const ImageMetadata &metadata, const MetadataChoice &choice);
inline bool WritesGrey(const Image &image, const MetadataChoice &choice) {
    return WritesGrey(AllPixelsGrey(image), image.metadata, choice);
}

// The blocks of the places in `places`, by the names the listing gives
// them, in one order: "ICC profile, EXIF, XMP, comments"; "" for none.
std::string PlaceNames(uint32_t places);

// What an output of `format` may write, decided once an output: of the
// blocks the user keeps, those its format has a place for, under its own
// rules.
MetadataChoice ChooseMetadata(const ImageFormatRow &format, const KeptBlocks &kept = KeptBlocks());

// The blocks --strip keeps (none), and those a --keep list names ("icc",
// "icc,exif"; the names are KeptBlockNames()'s). False with the reason in
// *error for a name it does not know.
KeptBlocks StripBlocks();
bool ParseKeptBlocks(const std::string &list, KeptBlocks *kept, std::string *error);
// "icc, exif, xmp, iptc, comment, text, resolution, colour"
std::string KeptBlockNames();

// The decision for a frame's `metadata` written under `choice`, its pixels
// grey or not: a block the user keeps is kept where the output has a place
// for it, EXIF
// only with its TIFF header, a profile only where it fits
// (ProfileMismatch), each as the format's own rule says where it has one.
MetadataFit FitMetadata(const ImageMetadata &metadata, bool greyOutput, const MetadataChoice &choice);

#endif
