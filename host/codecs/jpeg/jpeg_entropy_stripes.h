// The Huffman-coded data of a whole image's coefficients written in
// stripes on several threads: libjpeg writes it block by block on the one
// thread that compresses, the largest serial part of writing a photo once
// the coefficients are made in stripes (jpeg_stripes.h). Each stripe of
// MCU rows is coded with the image's fitted tables into bits of its own,
// its first blocks' DC differences taken from the stripe before; the
// stripes' bits are then joined, 0xFF bytes stuffed and the last byte
// filled with ones, as libjpeg's coder does: the same bytes.
#ifndef FILTERHOST_JPEG_ENTROPY_STRIPES_H
#define FILTERHOST_JPEG_ENTROPY_STRIPES_H

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

// Called after jpeg_write_coefficients, once FitJpegTablesToCounts has
// taken the counts (so that libjpeg's counting pass looks at nothing),
// with each component's block rows, the whole image's, kept until the
// compression ends: jpeg_finish_compress then writes the scan's data from
// here, in
// `stripes` stripes (at least 2 to be worth it; 1 codes it on this thread
// alone, the same way). Only for one interleaved, sequential,
// Huffman-coded scan with no restart intervals, as JpegStripesFor admits.
void WriteJpegEntropyInStripes(j_compress_ptr info, JBLOCKARRAY const *blockRows, unsigned stripes);

#endif
