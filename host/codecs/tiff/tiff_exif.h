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

// Where the block's maker note (the EXIF directory's tag 37500) lies in
// it, and its size; false when it has none.
//
// A maker note is the camera's own structure, and most point at their
// values by offsets from the start of the TIFF header that holds the
// EXIF (Canon's, Sony's, Panasonic's, Pentax's): moved by itself, such a
// note reads garbage. In a TIFF file that header is the file's start, so
// the note written at the very offset the block has it keeps every value
// where its offsets say, whatever the maker, and a note that counts from
// itself (Nikon's, Olympus's) is right anywhere. The page writer puts it
// there, before the first page's strips (tiff_page_writer.h).
bool MakerNoteOfBlock(const std::vector<uint8_t> &exif, uint64_t *offset, uint64_t *size);

// The block's EXIF and GPS directories as bytes to be written at offset
// `at` of a little-endian classic TIFF file, and where each lands there
// (0: not in the block), for the page's pointers. With
// `makerNoteInPlace` the file holds the block's maker note at its offset
// in the block already, and the EXIF directory points there; otherwise
// the note is copied with the rest, and a note that counts its offsets
// from the header is moved with its offsets (the same is done for one
// taken from a TIFF file into a block). False, *bytes empty, when the
// block holds neither directory or they would land past 4 GiB.
bool ExifDirectoriesForTiff(const std::vector<uint8_t> &exif, uint64_t at, bool makerNoteInPlace,
                            std::vector<uint8_t> *bytes, uint64_t *exifOffset, uint64_t *gpsOffset);

#endif
