// A whole file of one format inside a file of another (an icon's entry
// stored as a complete file of its own): the folder of the outer format
// may not call the inner format's folder (a format uses the model, shared/
// and metadata/ alone), so the list at the top of the codecs, which alone
// names formats, hands its row down here before any codec runs
// (image_codec.cpp), and the outer codec reaches it through NestedCoder().
#ifndef FILTERHOST_NESTED_CODER_H
#define FILTERHOST_NESTED_CODER_H

#include "host/codecs/model/format_row.h"

// Set once, the same row each time (safe from any thread).
void SetNestedCoder(const ImageFormatRow *row);
// The row, or null before the top of the codecs has set it (a codec then
// refuses the entries that need it).
const ImageFormatRow *NestedCoder();

#endif
