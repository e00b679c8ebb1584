// How a TGA was coded, so that writing it again as TGA keeps its kind:
// run-length encoded where it was, plain otherwise (as ImageMagick does).
#ifndef FILTERHOST_TGA_CODING_H
#define FILTERHOST_TGA_CODING_H

#include "host/codecs/model/format_coding.h"

struct TgaCoding : FormatCoding {
    bool runLength = false;
};

#endif
