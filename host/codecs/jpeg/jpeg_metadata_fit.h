// JPEG's own rules for fitting metadata to its segments: a block larger
// than its segments hold is left out by name, but for an EXIF block whose
// thumbnail alone makes it too large, which is kept without the thumbnail;
// the Ducky segment a JPEG carries is kept into JPEG alone.
#ifndef FILTERHOST_JPEG_METADATA_FIT_H
#define FILTERHOST_JPEG_METADATA_FIT_H

#include <stdint.h>

#include <vector>

#include "host/codecs/model/image_metadata.h"
#include "host/codecs/model/metadata_places.h"

// The EXIF block as one APP1 segment holds it: whole when it fits, else
// without its thumbnail (*thumbnailCut) when that is enough, else empty.
std::vector<uint8_t> ExifForJpeg(const std::vector<uint8_t> &exif, bool *thumbnailCut);

// The row's fitRule (metadata_places.h).
bool FitToJpeg(MetadataPlace place, const ImageMetadata &metadata, MetadataFit *fit);

#endif
