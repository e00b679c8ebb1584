// Which of an EXIF block's first-directory tags a TIFF page's own
// directory holds, for the encoder that writes them there, the decoder
// that puts a page's own tags back into the block it carries, and TIFF's
// rules for fitting metadata to a page.
#ifndef FILTERHOST_TIFF_EXIF_PLACES_H
#define FILTERHOST_TIFF_EXIF_PLACES_H

#include <stdint.h>

#include "host/codecs/metadata/exif_first_directory.h"

// Whether TIFF's own directory has a place for `tag` (as a field libtiff
// writes): the text tags, Orientation, the resolution, YCbCrPositioning.
// The EXIF and GPS pointers are not among them: their directories are
// copied beside the page's.
bool HasTiffPlace(uint16_t tag);

// Whether a TIFF page takes `field` as it is: a tag with a place there, of
// the type TIFF gives it (text as ASCII, Orientation 1 to 8, a resolution
// of a nonzero denominator, ...).
bool TiffTakes(const ExifField &field);

#endif
