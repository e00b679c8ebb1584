// A whole image's JPEG coefficients made in stripes on several threads:
// the colour conversion, downsampling, forward DCT and quantisation that
// libjpeg does on the one thread that compresses, the larger part of
// writing a photo. Each stripe is a whole number of MCU rows, coded by a
// libjpeg compressor of its own with the image's settings; its blocks go
// into the image's coefficient arrays and their Huffman symbols are
// counted as they come, so that jpeg_write_coefficients writes them with
// tables fitted to those counts and no counting pass: the same blocks,
// the same fitted tables, the same bytes as jpeg_write_scanlines gives.
#ifndef FILTERHOST_JPEG_STRIPES_H
#define FILTERHOST_JPEG_STRIPES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <atomic>
#include <functional>

// After the compression is set up: how many stripes the image is coded
// in, 0 or 1 meaning the plain way. Only an image whose Huffman tables are
// fitted goes in stripes, as libjpeg then holds every coefficient anyway;
// `stripes` asks for that many (0: as many as the processors and the
// image's size make worth it).
unsigned JpegStripesFor(const jpeg_compress_struct &info, unsigned stripes = 0);

// In place of jpeg_start_compress and jpeg_write_scanlines, for an image of
// blue-green-red rows `stride` bytes apart, in `stripes` stripes (from
// JpegStripesFor, at least 2). The metadata markers may follow; then
// jpeg_finish_compress. Fails through libjpeg's error_exit, with the
// message a stripe's compressor failed with.
void CompressJpegInStripes(j_compress_ptr info, const uint8_t *bgr, size_t stride, unsigned stripes);

// Rows that come while the stripes code them: `bring` fills the image's
// rows in order, on this thread, storing in `rowsIn` how many are in as it
// goes, while `workers` threads beside it code each stripe, in order, as
// soon as its rows are in: the coding keeps up with rows that come from a
// decoder, and what is left once the last has come is the last stripes'.
// `bring` returns false when the rows stopped before the last: this then
// returns false too, with nothing more done.
struct JpegRowsComing {
    std::function<bool()> bring;
    unsigned workers = 1;
    std::atomic<uint32_t> rowsIn{0};
    std::atomic<bool> stopped{false};
};
bool CompressJpegInStripes(j_compress_ptr info, const uint8_t *bgr, size_t stride, unsigned stripes,
                           JpegRowsComing *coming);

#endif
