// The kinds of metadata block a format has a place for: a mask in each row
// of the format table, read by the listing of what a file keeps.
#ifndef FILTERHOST_METADATA_PLACES_H
#define FILTERHOST_METADATA_PLACES_H

#include <stdint.h>

enum MetadataPlace : uint32_t {
    kPlaceIccProfile = 1u << 0,
    kPlaceExif = 1u << 1,
    kPlaceXmp = 1u << 2,
    kPlacePhotoshop = 1u << 3,   // IPTC and Photoshop's other resources
    kPlaceComments = 1u << 4,    // text items that are comments (metadata/comments.h)
    kPlaceOtherText = 1u << 5,   // text items with any other keyword
    kPlaceResolution = 1u << 6,
    kPlacePngColour = 1u << 7,   // gAMA, cHRM, sRGB, cICP
};

// Whether a format writes grey pixels as grey, and so a grey profile fits
// an image whose pixels are all grey.
enum class GreyOutput { Never, WhenPixelsAre };

#endif
