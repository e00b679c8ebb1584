// How a frame was coded, in its own format's terms (a lossy file's
// quantisation, a palette file's colour table and indices, a page's
// compression): made by the format's decoder, carried unread by everything
// else, and read back by that format's own encoder, so that the frame
// written again in its format keeps its quality, its colours' order or its
// compression. Each format's folder defines its own kind.
//
// A coding may carry metadata that only its own format holds (a map's
// georeferencing in a format's own tags): it names it, for the listing
// and the fit, and only its own format's rule keeps it (kPlaceFormatOwn).
#ifndef FILTERHOST_FORMAT_CODING_H
#define FILTERHOST_FORMAT_CODING_H

#include <string>
#include <vector>

#include "host/codecs/model/metadata_places.h"

class FormatCoding {
public:
    virtual ~FormatCoding() = default;
    // The quality 1 to 100 at which the encoder of another lossy format
    // writes the frame again, as near as its own coding shows it; 0 where
    // it offers none (a lossless coding is written losslessly).
    virtual int LossyQuality() const { return 0; }
    // The metadata of the format's own that the coding carries to be
    // written again, in the listing's words ("... (6 tags)"); "" for none.
    virtual std::string OwnMetadata() const { return {}; }
    // What of the format's own metadata the frame had that no output
    // writes, each with why (it would now be false).
    virtual std::vector<BlockLeftOut> OwnMetadataDropped() const { return {}; }
    // True where the frame's colour was coded with its chroma at full
    // resolution (4:4:4), which another lossy format then keeps.
    virtual bool FullChroma() const { return false; }
};

#endif
