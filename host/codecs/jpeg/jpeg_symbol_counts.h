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

// Symbol counts of a scan's blocks, made in parts that add up: by the
// compressor of each stripe (jpeg_stripes.h), as its MCUs come.
struct JpegSymbolCounts {
    long dc[NUM_HUFF_TBLS][257];  // 257: what jpeg_gen_optimal_table reads
    long ac[NUM_HUFF_TBLS][257];
    bool outOfRange;  // a coefficient larger than the format holds
};

// One block's symbols, as libjpeg counts them: its DC difference from
// `lastDc` unless `countDc` is false (the block it follows is not known
// yet; CountJpegDc counts it later), then its AC coefficients.
void CountJpegBlock(const JCOEF *block, int lastDc, bool countDc, int dcTable, int acTable, JpegSymbolCounts *counts);
void CountJpegDc(int difference, int dcTable, JpegSymbolCounts *counts);
void AddJpegSymbolCounts(const JpegSymbolCounts &part, JpegSymbolCounts *total);

// For coefficients written with jpeg_write_coefficients, called right
// after it: libjpeg's counting pass, inside jpeg_finish_compress, takes
// `counts` (of every block it will hand over, dummy blocks included, kept
// until then) and counts nothing itself. False, nothing changed, where
// libjpeg's own pass is kept (see above).
bool FitJpegTablesToCounts(j_compress_ptr info, const JpegSymbolCounts *counts);

#endif
