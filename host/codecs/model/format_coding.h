// How a frame was coded, in its own format's terms (a lossy file's
// quantisation, a palette file's colour table and indices, a page's
// compression): made by the format's decoder, carried unread by everything
// else, and read back by that format's own encoder, so that the frame
// written again in its format keeps its quality, its colours' order or its
// compression. Each format's folder defines its own kind. A coding may
// also carry metadata that only its own format has a place for (a segment
// of a kind no other format knows): the fit names it as the frame's
// kPlaceFormatOwn block, and only the format's own encoder writes it.
#ifndef FILTERHOST_FORMAT_CODING_H
#define FILTERHOST_FORMAT_CODING_H

#include <stddef.h>

class FormatCoding {
public:
    virtual ~FormatCoding() = default;
    // The quality 1 to 100 at which the encoder of another lossy format
    // writes the frame again, as near as its own coding shows it; 0 where
    // it offers none (a lossless coding is written losslessly).
    virtual int LossyQuality() const { return 0; }
    // The metadata of the format's own that the coding carries, by the
    // name the listing gives it, and its size; null and 0 where it
    // carries none.
    virtual const char *OwnMetadataName() const { return nullptr; }
    virtual size_t OwnMetadataBytes() const { return 0; }
};

#endif
