// The first directory (IFD0) of an EXIF block: the tags that describe the
// picture as a whole, Orientation, Make, Model, DateTime and the rest. A
// file of a format with a directory of its own may hold the same tags
// there, and take them from here.
#ifndef FILTERHOST_EXIF_FIRST_DIRECTORY_H
#define FILTERHOST_EXIF_FIRST_DIRECTORY_H

#include <stdint.h>

#include <string>
#include <vector>

constexpr uint16_t kExifImageDescriptionTag = 0x010e, kExifOrientationTag = 0x0112, kYCbCrPositioningTag = 0x0213;
constexpr uint16_t kExifXResolutionTag = 0x011a, kExifYResolutionTag = 0x011b, kExifResolutionUnitTag = 0x0128;
constexpr uint16_t kExifPointerTag = 34665, kGpsPointerTag = 34853;
// The entry types whose values are read.
constexpr uint16_t kExifAscii = 2, kExifShort = 3, kExifLong = 4, kExifRational = 5;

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

// The resolution tags, which state what the image's own resolution states.
bool IsResolutionTag(uint16_t tag);

// A name for the listing: "Make", "XPComment", or "tag 0xc4a5".
std::string ExifTagName(uint16_t tag);

// Whether IFD0 links to a second directory (IFD1, the thumbnail's).
bool HasSecondDirectory(const std::vector<uint8_t> &exif);

#endif
