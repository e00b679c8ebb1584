// A GIF's frame as it was coded, so that a GIF written from it keeps its
// colour table in its order and the frame's settings. `indices` is each
// pixel's colour index in the frame's rectangle: the plug-in hands back
// colours only, and these say which entry each pixel came from. The
// frame's delay and disposal are in its placement, the loop count in the
// animation.
#ifndef FILTERHOST_GIF_CODING_H
#define FILTERHOST_GIF_CODING_H

#include <stdint.h>

#include <vector>

#include "host/codecs/model/format_coding.h"

struct GifCoding : FormatCoding {
    std::vector<uint8_t> palette;  // RGB triples: the frame's colour table, local or global
    std::vector<uint8_t> indices;  // one byte a pixel
    int transparentIndex = -1;
    bool interlaced = false;
    int background = 0;  // the screen's background index
};

#endif
