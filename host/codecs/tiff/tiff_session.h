// What the TIFF codecs share around libtiff: an open file's messages (its
// first error, whether it read past the end), the options that keep
// libtiff quiet and bounded, and libtiff's client procedures over a
// ByteSource for reading and a ByteSink for writing, so that the
// whole-image codec (tiff_codec.cpp), on bytes in memory (BytesInMemory,
// BytesToMemory), and the one that streams rows (tiff_rows.cpp) open and
// report alike.
#ifndef FILTERHOST_TIFF_SESSION_H
#define FILTERHOST_TIFF_SESSION_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "host/codecs/model/row_stream.h"

// libtiff's first error (later ones tend to follow from it), and whether
// it ever asked for bytes past the end of the file.
struct TiffMessages {
    std::string firstError;
    bool readPastEnd = false;
};

// "truncated TIFF data" when libtiff read past the end, otherwise "corrupt
// TIFF <what> (libtiff's first error)".
std::string TiffFailure(const TiffMessages &messages, const char *what);

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// An input file as libtiff's client procedures see it.
struct TiffSourceFile {
    ByteSource *in = nullptr;
    uint64_t position = 0;
    TiffMessages *messages = nullptr;
};

// Opens `file` for reading with libtiff's errors kept in its messages and
// libtiff's allocations bounded; null on failure, the reason in the
// messages.
TiffHandle OpenTiffReading(TiffSourceFile *file);

// An output as libtiff's client procedures see it: sequential writes at
// the end go through the sink's buffered Write, the rest (the header's
// pointer to the directory) through WriteAt; a gap that libtiff leaves
// (the directory's values are written past it before the directory
// itself, and a byte may align it) is written as zeros first, as a file
// in memory has it.
struct TiffSinkFile {
    ByteSink *out = nullptr;
    uint64_t position = 0;
    uint64_t end = 0;
    TiffMessages *messages = nullptr;
    // What has been written, read back where libtiff links a second page's
    // directory to the first; null for a single page.
    ByteSource *writtenSoFar = nullptr;
    // libtiff is never told of a failed write: after one it would write
    // through pointers the failure left behind, when flushed or closed.
    // The sink's refusal is kept here instead, and later writes dropped.
    bool failed = false;
    // Where the page being written has its EXIF's maker note already,
    // where the note's offsets want it (tiff_exif.h); 0 when nowhere.
    // Each page's EXIF points at a note of its own: a reader takes two
    // pointers at one note for a loop.
    uint64_t makerNoteAt = 0;
};

// Opens `file` for writing, little-endian whatever the machine, so that
// every build writes the same bytes; TIFFWriteDirectory (or TIFFFlush)
// writes the directory.
TiffHandle OpenTiffWriting(TiffSinkFile *file);

// `bytes` written at the end of the file, past libtiff's back, where
// libtiff then puts what it writes next (a directory goes at the end).
// False when the sink refused them.
bool AppendToTiff(TiffSinkFile *file, const std::vector<uint8_t> &bytes);

// How the current directory stores its samples, read once for every
// reader that must know (the strip reader, the sample reader): the fields
// libtiff defaults given their defaults, and a missing photometric
// interpretation as 0xFFFF.
struct TiffSampleLayout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t photometric = 0xFFFF, compression = COMPRESSION_NONE, inkSet = INKSET_CMYK;
    uint16_t extraCount = 0, firstExtra = EXTRASAMPLE_UNSPECIFIED;  // the kind of the first sample past the colour
};
TiffSampleLayout ReadTiffSampleLayout(TIFF *tiff);

#endif
