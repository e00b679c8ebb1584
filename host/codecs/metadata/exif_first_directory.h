// The first directory (IFD0) of an EXIF block: the tags that describe the
// picture as a whole, Orientation, Make, Model, DateTime and the rest. A
// TIFF file holds the same tags in its own directory, so a TIFF output
// takes them from here, and a TIFF input puts its own into this directory
// of the block it carries (tiff_exif.h). The table of which tags have a
// place in TIFF's directory is here, for the TIFF encoder and for the
// listing of `apply --verbose` alike.
#ifndef FILTERHOST_EXIF_FIRST_DIRECTORY_H
#define FILTERHOST_EXIF_FIRST_DIRECTORY_H

#include <stdint.h>

#include <string>
#include <vector>

constexpr uint16_t kExifImageDescriptionTag = 0x010e, kExifOrientationTag = 0x0112, kYCbCrPositioningTag = 0x0213;
constexpr uint16_t kExifXResolutionTag = 0x011a, kExifYResolutionTag = 0x011b, kExifResolutionUnitTag = 0x0128;
constexpr uint16_t kExifPointerTag = 34665, kGpsPointerTag = 34853;

// One entry of the directory, its values read in the block's byte order.
struct ExifField {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    std::string text;               // ASCII: its bytes up to the first NUL
    std::vector<uint32_t> numbers;  // SHORT or LONG; RATIONAL as numerator, denominator pairs
};

// The entries of IFD0, in the block's order; none when the block has no
// TIFF header or its directory runs off it. Values are read for ASCII,
// SHORT, LONG and RATIONAL entries that lie in the block; the others are
// listed without.
std::vector<ExifField> ExifFirstDirectory(const std::vector<uint8_t> &exif);

// Whether TIFF's own directory has a place for `tag` (as a field libtiff
// writes): the text tags, Orientation, the resolution, YCbCrPositioning.
// The EXIF and GPS pointers are not among them: their directories are
// copied beside the page's.
bool HasTiffPlace(uint16_t tag);

// Whether a TIFF page takes `field` as it is: a tag with a place there, of
// the type TIFF gives it (text as ASCII, Orientation 1 to 8, a resolution
// of a nonzero denominator, ...).
bool TiffTakes(const ExifField &field);

// The resolution tags, which a TIFF output writes from the image's own
// resolution where it has one.
bool IsResolutionTag(uint16_t tag);

// A name for the listing: "Make", "XPComment", or "tag 0xc4a5".
std::string ExifTagName(uint16_t tag);

// Whether IFD0 links to a second directory (IFD1, the thumbnail's).
bool HasSecondDirectory(const std::vector<uint8_t> &exif);

#endif
