// What the TIFF codecs share around libtiff: an open file's messages (its
// first error, whether it read past the end), the options that keep
// libtiff quiet and bounded, libtiff's client procedures over a ByteSource
// for reading and a ByteSink for writing, and the layout the encoders
// write, so that the whole-image codec (tiff_codec.cpp) and the one that
// streams rows (tiff_rows.cpp) open, report and write alike.
#ifndef FILTERHOST_TIFF_SESSION_H
#define FILTERHOST_TIFF_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include <tiffio.h>

#include "host/codecs/row_stream.h"

// libtiff's first error (later ones tend to follow from it), and whether
// it ever asked for bytes past the end of the file.
struct TiffMessages {
    std::string firstError;
    bool readPastEnd = false;
};

// "truncated TIFF data", or "corrupt TIFF data (libtiff's first error)".
std::string TiffReadFailure(const TiffMessages &messages);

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
    // libtiff is never told of a failed write: after one it would write
    // through pointers the failure left behind, when flushed or closed.
    // The sink's refusal is kept here instead, and later writes dropped.
    bool failed = false;
};

// Opens `file` for writing, little-endian whatever the machine, so that
// every build writes the same bytes; TIFFFlush writes the directory.
TiffHandle OpenTiffWriting(TiffSinkFile *file);

// The encoders' layout: 8-bit RGB, or RGBA with unassociated alpha, LZW
// with horizontal differencing, in strips of about kTiffStripBytes.
constexpr uint64_t kTiffStripBytes = 64 * 1024;
bool SetTiffWriteTags(TIFF *tiff, int32_t width, int32_t height, bool alpha);

// One row in the file's sample order (red, green, blue[, alpha]) from the
// image's blue, green, red and alpha (`alpha` null without).
void PackTiffRow(const uint8_t *bgr, const uint8_t *alpha, size_t width, uint8_t *out);

#endif
