// EXIF between a TIFF file and the block the other formats carry (a TIFF
// structure of its own, as a JPEG's APP1 holds it). A TIFF page points at
// its EXIF directory (tag 34665) and its GPS directory (34853) from its own
// directory; the block has them behind the same two pointers in its first
// directory. Directories are copied entry by entry, each value with them,
// so that offsets are right wherever they land.
#ifndef FILTERHOST_TIFF_EXIF_H
#define FILTERHOST_TIFF_EXIF_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/codecs/model/row_stream.h"

// The block for the directories at `exifOffset` and `gpsOffset` (0: none)
// of a classic TIFF file, in the file's byte order. False when neither is
// there or a directory runs off the file.
bool ExifBlockFromTiff(ByteSource &file, uint64_t exifOffset, uint64_t gpsOffset,
                       std::vector<uint8_t> *exif);

// The block's EXIF and GPS directories as bytes to be written at offset
// `at` of a little-endian classic TIFF file, and where each lands there
// (0: not in the block), for the page's pointers. False, *bytes empty,
// when the block holds neither or they would land past 4 GiB.
bool ExifDirectoriesForTiff(const std::vector<uint8_t> &exif, uint64_t at, std::vector<uint8_t> *bytes,
                            uint64_t *exifOffset, uint64_t *gpsOffset);

#endif
