// The pixels of an open TIFF's current directory, top row first, for the
// common kinds: 8-bit RGB, RGBA with unassociated alpha, grey and grey
// with alpha, chunky, in strips or tiles, under any compression libtiff
// decodes, with or without a predictor, in either byte order. Strips are
// read a row at a time (libtiff reads a long strip's compressed bytes in
// parts); tiles a band of one tile row at a time, so that memory stays at
// a band whatever the image's height. The samples are handed over as they
// are stored, as libtiff's RGBA reader would give them, without its
// four-byte raster of the whole image; other kinds are left to that
// reader.
#ifndef FILTERHOST_TIFF_STRIPS_H
#define FILTERHOST_TIFF_STRIPS_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include <tiffio.h>

#include "host/codecs/model/image.h"
#include "host/codecs/model/row_stream.h"

class TiffStripReader {
public:
    // Null when the directory is of a kind this reader does not handle.
    static std::unique_ptr<TiffStripReader> Open(TIFF *tiff);

    int32_t width() const { return static_cast<int32_t>(width_); }
    int32_t height() const { return static_cast<int32_t>(height_); }
    bool alpha() const { return alpha_; }

    // The next row as blue, green, red and (with alpha) alpha. False when
    // libtiff could not decode it: the reason is in the file's messages.
    bool NextRow(uint8_t *bgr, uint8_t *alpha);

    // Rows are read in parts of the file that decode on their own, a strip
    // or a band of tiles, of partRows() rows each (the last may be short).
    uint32_t partRows() const { return tileHeight_ != 0 ? tileHeight_ : rowsPerStrip_; }
    // The next row read is the first of the part it is in.
    void StartAt(uint32_t row) { row_ = row - row % partRows(), bandStart_ = bandRows_ = 0; }

private:
    TiffStripReader(TIFF *tiff) : tiff_(tiff) {}
    bool ReadBand();
    void Convert(const uint8_t *stored, uint8_t *bgr, uint8_t *alpha) const;

    TIFF *tiff_;
    uint32_t width_ = 0, height_ = 0;
    uint16_t samples_ = 0;
    bool grey_ = false, whiteIsZero_ = false, alpha_ = false;
    uint32_t tileWidth_ = 0, tileHeight_ = 0;  // zero for strips
    uint32_t rowsPerStrip_ = 0;
    std::vector<uint8_t> band_;                // a row, or a band of tiles
    std::vector<uint8_t> tile_;
    uint32_t row_ = 0, bandStart_ = 0, bandRows_ = 0;
};

enum class TiffRowsRead { Done, NotHandled, Failed };

// The current directory's pixels into *image through TiffStripReader;
// Failed with the reason in the file's messages. A large image's strips
// or bands are decoded on several threads, each through a handle of its
// own on `file` (the file `tiff` reads); should one fail, the image is
// read again on `tiff` alone, so that the reason is the one it gives.
TiffRowsRead ReadTiffRows(TIFF *tiff, ByteSource &file, Image *image);

#endif
