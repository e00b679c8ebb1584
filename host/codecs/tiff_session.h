// A libtiff file opened on bytes in memory, read or written, with libtiff's
// messages kept for the call that opened it instead of printed: nothing
// below the command line writes to the console. Shared by the whole-image
// TIFF codec and the row-streaming one.
#ifndef FILTERHOST_TIFF_SESSION_H
#define FILTERHOST_TIFF_SESSION_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

// What one open file reports back: libtiff's first error (later ones tend
// to follow from it), and whether it ever asked for bytes past the end.
struct TiffMessages {
    std::string firstError;
    bool readPastEnd = false;
};

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The bytes being read, as libtiff's client procedures see them.
struct TiffMemoryFile {
    const std::vector<uint8_t> &bytes;
    uint64_t position;
    TiffMessages *messages;
};

// The bytes being written; they grow as libtiff writes and seeks.
struct TiffGrowingFile {
    std::vector<uint8_t> *out;
    uint64_t position;
};

// Null when libtiff cannot parse the header; `file` and `messages` must
// outlive the handle.
TiffHandle OpenTiffForReading(TiffMemoryFile *file, TiffMessages *messages);
// Little-endian, whatever the machine, so that every build writes the same
// bytes. Null when out of memory.
TiffHandle OpenTiffForWriting(TiffGrowingFile *file, TiffMessages *messages);

// "truncated TIFF data" when libtiff read past the end, otherwise "corrupt
// TIFF <what> (libtiff's first error)".
std::string TiffFailure(const TiffMessages &messages, const char *what);

#endif
