// PNG's adaptive row filter as libpng chooses it: each of the five filters
// (none, sub, up, average, Paeth) is tried on the row, and the one whose
// bytes, read as signed, add up to the least in magnitude is kept; a tie
// goes to the filter first in that order.
#ifndef FILTERHOST_PNG_ROW_FILTER_H
#define FILTERHOST_PNG_ROW_FILTER_H

#include <stddef.h>
#include <stdint.h>

// `row` of `n` bytes (`pixelBytes` a pixel) under `above`, or under a row
// of zeros when `above` is null, the first row: `out` receives the filter
// type and then the n bytes filtered with it. 16 bytes at a time where the
// processor has SSE2.
void FilterPngRow(const uint8_t *row, const uint8_t *above, size_t n, int pixelBytes, uint8_t *out);

// The same, one byte at a time on any processor.
void FilterPngRowPortable(const uint8_t *row, const uint8_t *above, size_t n, int pixelBytes, uint8_t *out);

#endif
