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

// The block for the directories at `exifOffset` and `gpsOffset` (0: none)
// of a classic TIFF file, in the file's byte order. False when neither is
// there or a directory runs off the file.
bool ExifBlockFromTiff(const std::vector<uint8_t> &file, uint64_t exifOffset, uint64_t gpsOffset,
                       std::vector<uint8_t> *exif);

// Which of the two directories the block holds in a form that can be
// copied into a TIFF file.
void CopyableExifDirectories(const std::vector<uint8_t> &exif, bool *exifDirectory, bool *gpsDirectory);

// The block's EXIF and GPS directories appended to a little-endian classic
// TIFF file, and the pointers of the file's page `page` (which libtiff
// wrote with the value 0) set to them. False, the file as it was, when the
// block holds neither or the page has no such pointers.
bool AppendExifToTiff(const std::vector<uint8_t> &exif, size_t page, std::vector<uint8_t> *file);

#endif
