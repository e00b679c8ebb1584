// The counting pass of libjpeg's fitted Huffman tables, done faster.
#ifndef FILTERHOST_JPEG_SYMBOL_COUNTS_H
#define FILTERHOST_JPEG_SYMBOL_COUNTS_H

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

// Called right after jpeg_start_compress: when libjpeg is about to count
// the Huffman symbols of a sequential, Huffman-coded scan for fitted
// tables, the counting is done here instead, on the same coefficients and
// into the same tables, so the file's bytes are the same. libjpeg counts
// block by block as the coefficients are made, on the one thread that
// compresses: at quality 90 that is the largest single part of encoding a
// photo. Here the blocks are counted once the pass has made them all, in
// `parts` parts (0: as many as the processors and the image's size make
// worth it) on threads of their own, and the counts added up. Anything else
// is left to libjpeg, and so is a compression whose client_data is taken
// (the structure must be zeroed before jpeg_create_compress, which keeps
// it).
void CountJpegSymbolsQuickly(j_compress_ptr info, unsigned parts = 0);

// The same count for coefficients written with jpeg_write_coefficients,
// called right after it: `rows` holds each component's block rows, padded
// to whole MCUs with the dummy blocks libjpeg's first pass would make
// there (libjpeg's transcoder makes its own, one MCU at a time, and hands
// them over in a buffer it reuses). The count starts with the pass that
// counts, inside jpeg_finish_compress.
void CountJpegSymbolsOfCoefficients(j_compress_ptr info, const JBLOCKARRAY *rows, unsigned parts = 0);

#endif
