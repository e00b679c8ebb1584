#include "host/codecs/tiff/tiff_exif_places.h"

#include <algorithm>
#include <iterator>

namespace {

// The first directory's tags that libtiff writes into a page's directory
// as they are. The colour tags (WhitePoint and PrimaryChromaticities) and
// the Windows and printing ones have no place there, since the pixels
// written are sRGB and libtiff knows no field for the rest.
constexpr uint16_t kTagsWithAPlace[] = {
    0x010d, 0x010e, 0x010f, 0x0110, 0x0112, 0x011a, 0x011b, 0x0128,
    0x0131, 0x0132, 0x013b, 0x013c, 0x0213, 0x8298,
};

}  // namespace

bool HasTiffPlace(uint16_t tag) {
    return std::find(std::begin(kTagsWithAPlace), std::end(kTagsWithAPlace), tag) != std::end(kTagsWithAPlace);
}

bool TiffTakes(const ExifField &f) {
    if (!HasTiffPlace(f.tag)) return false;
    if (f.type != kExifAscii && f.numbers.size() < (f.type == kExifRational ? 2u : 1u)) return false;
    switch (f.tag) {
        case kExifOrientationTag: return f.type == kExifShort && f.numbers[0] >= 1 && f.numbers[0] <= 8;
        case kExifResolutionUnitTag: return f.type == kExifShort && f.numbers[0] >= 1 && f.numbers[0] <= 3;
        case kYCbCrPositioningTag: return f.type == kExifShort && (f.numbers[0] == 1 || f.numbers[0] == 2);
        case kExifXResolutionTag: case kExifYResolutionTag: return f.type == kExifRational && f.numbers[1] != 0;
        default: return f.type == kExifAscii && !f.text.empty();
    }
}
