// How a JPEG is coded: its quantisation tables and chroma subsampling, read
// from a file so that the image can be written again at the quality it had,
// and chosen for writing, either from those or from a quality number. Used
// by jpeg_session.cpp inside its libjpeg error handling.
#ifndef FILTERHOST_JPEG_CODING_H
#define FILTERHOST_JPEG_CODING_H

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "host/codecs/model/image_metadata.h"

// After jpeg_read_header.
void ReadJpegCoding(const jpeg_decompress_struct &info, JpegCoding *coding);

// After jpeg_set_defaults, for the 3 components written. The tables and
// sampling factors of a colour JPEG; for a grey or CMYK one, which has no
// chroma tables to reuse, the quality whose standard luminance table comes
// closest to its first table (ImageMagick, too, writes such a file at a
// quality it estimates). False, nothing changed, when the coding holds
// nothing usable.
bool UseJpegCoding(j_compress_ptr info, const JpegCoding &coding);

// After jpeg_set_defaults: libjpeg's tables scaled to `quality`, and the
// sampling ImageMagick chooses for it.
void UseJpegQuality(j_compress_ptr info, int quality);

#endif
