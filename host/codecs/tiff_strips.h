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

#include "host/codecs/image.h"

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

private:
    TiffStripReader(TIFF *tiff) : tiff_(tiff) {}
    bool ReadBand();
    void Convert(const uint8_t *stored, uint8_t *bgr, uint8_t *alpha) const;

    TIFF *tiff_;
    uint32_t width_ = 0, height_ = 0;
    uint16_t samples_ = 0;
    bool grey_ = false, whiteIsZero_ = false, alpha_ = false;
    uint32_t tileWidth_ = 0, tileHeight_ = 0;  // zero for strips
    std::vector<uint8_t> band_;                // a row, or a band of tiles
    std::vector<uint8_t> tile_;
    uint32_t row_ = 0, bandStart_ = 0, bandRows_ = 0;
};

enum class TiffRowsRead { Done, NotHandled, Failed };

// The current directory's pixels into *image through TiffStripReader;
// Failed with the reason in the file's messages.
TiffRowsRead ReadTiffRows(TIFF *tiff, Image *image);

#endif
