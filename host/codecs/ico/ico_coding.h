// How an icon's entry was coded, so that an ICO output keeps it: a PNG
// file of its own, or a DIB (the BMP coding) of `bitCount` bits.
#ifndef FILTERHOST_ICO_CODING_H
#define FILTERHOST_ICO_CODING_H

#include <stdint.h>

#include "host/codecs/model/format_coding.h"

struct IcoCoding : FormatCoding {
    bool png = false;
    uint16_t bitCount = 32;  // a DIB's
};

#endif
