// What a TIFF page carries beside its pixels, in the tags of its directory,
// into the ImageMetadata fields that the other formats use, and back:
// the ICC profile (tag 34675), EXIF (34665, 34853), XMP (700), Photoshop's resources (34377) and
// IPTC (33723), the resolution, the text tags ImageMagick maps to
// properties, and how the page was coded.
#ifndef FILTERHOST_TIFF_METADATA_H
#define FILTERHOST_TIFF_METADATA_H

#include <stdint.h>

#include <vector>

#include <tiffio.h>

#include "host/codecs/model/image_metadata.h"
#include "host/codecs/model/row_stream.h"

// From the directory libtiff has current, of the file `file` (which libtiff
// reads too); its EXIF and GPS directories, and its own tags that EXIF's
// first directory has too, become the EXIF block.
void ReadTiffMetadata(TIFF *tiff, ByteSource &file, ImageMetadata *metadata);

// Into the directory being written, every block TIFF has a place for,
// and the tags of EXIF's first directory that the page holds itself; the
// EXIF and GPS directories go into the file once the page's strips are
// written (tiff_page_writer.h). None with `strip`, and a profile only where
// the fit keeps it for a page written grey or not. False when libtiff refuses a tag.
bool WriteTiffMetadata(TIFF *tiff, const ImageMetadata &metadata, const EncodeSettings &settings, bool grey);

#endif
