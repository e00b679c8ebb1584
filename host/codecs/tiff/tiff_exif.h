// EXIF between a TIFF file and the block the other formats carry (a TIFF
// structure of its own, as a JPEG's APP1 holds it). A TIFF page points at
// its EXIF directory (tag 34665) and its GPS directory (34853) from its own
// directory; the block has them behind the same two pointers in its first
// directory, beside the tags that describe the picture as a whole, which a
// TIFF page holds in its own directory. Directories are copied entry by
// entry, each value with them, so that offsets are right wherever they
// land.
#ifndef FILTERHOST_TIFF_EXIF_H
#define FILTERHOST_TIFF_EXIF_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/codecs/model/row_stream.h"

// The block for a page of a TIFF or BigTIFF file, in the file's byte
// order: its first directory holds those of the page's own tags (at
// `pageOffset`) that EXIF's first directory has too (Orientation, Make,
// Model, the resolution, ...; exif_first_directory.h), as they are, then
// pointers to copies of the directories at `exifOffset` and `gpsOffset`
// (0: none). False when the page has neither and its own tags say nothing
// beyond Orientation 1 and the resolution. *fits false when the EXIF or
// GPS directory runs off the file: the block goes without it.
bool ExifBlockFromTiff(ByteSource &file, uint64_t pageOffset, uint64_t exifOffset, uint64_t gpsOffset,
                       std::vector<uint8_t> *exif, bool *fits);

// The block's EXIF and GPS directories as bytes to be written at offset
// `at` of a little-endian classic TIFF file, and where each lands there
// (0: not in the block), for the page's pointers. False, *bytes empty,
// when the block holds neither or they would land past 4 GiB.
bool ExifDirectoriesForTiff(const std::vector<uint8_t> &exif, uint64_t at, std::vector<uint8_t> *bytes,
                            uint64_t *exifOffset, uint64_t *gpsOffset);

#endif
