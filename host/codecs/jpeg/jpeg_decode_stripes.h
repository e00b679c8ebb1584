// A whole image's JPEG rows made in stripes on several threads. The
// entropy-coded data of a sequential file is one chain of Huffman (or
// arithmetic) codes, so libjpeg decodes it on the one thread that reads
// the file, into the image's coefficients; then each stripe, a whole
// number of MCU rows, is made by a libjpeg decompressor of its own over
// the same header, which takes its MCUs from those coefficients in place
// of the data and does the rest on its thread: the inverse DCT,
// upsampling and colour conversion, the larger part of reading a photo.
// A stripe reaches its rows as jpeg_skip_scanlines does, which reads the
// rows before them that fancy upsampling blends in, so that its rows are
// those jpeg_read_scanlines gives for the whole image.
#ifndef FILTERHOST_JPEG_DECODE_STRIPES_H
#define FILTERHOST_JPEG_DECODE_STRIPES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <functional>

// After jpeg_read_header and SetJpegOutput: how many stripes the image is
// decoded in, 0 or 1 meaning the plain way. Only a file of one scan of its
// three colour components goes in stripes (the others hold every
// coefficient in libjpeg already, and decode one way only), written out as
// blue-green-red; `stripes` asks for that many (0: as many as the
// processors and the image's size make worth it).
unsigned JpegDecodeStripesFor(const jpeg_decompress_struct &info, unsigned stripes = 0);

// In place of jpeg_start_decompress and jpeg_read_scanlines, for `info`
// reading the file `bytes` (`size` of them) from memory, into blue-green-
// red rows `stride` bytes apart, in `stripes` stripes (from
// JpegDecodeStripesFor, at least 2). jpeg_finish_decompress remains.
// False, with nothing read, when there is no memory for the image's
// coefficients: the plain way, which needs none, may go on. Fails through
// libjpeg's error_exit, with the message a stripe's decompressor failed
// with; warnings (the data ran out) are info's, as the plain way gives
// them.
// `stripeDone`, where given, is told on each stripe's thread of the image
// rows `firstRow` to `endRow` that its stripe has just made, as each
// stripe ends well.
using JpegStripeDone = std::function<void(unsigned stripe, JDIMENSION firstRow, JDIMENSION endRow)>;
bool DecompressJpegInStripes(j_decompress_ptr info, const uint8_t *bytes, size_t size, uint8_t *bgr, size_t stride,
                             unsigned stripes, const JpegStripeDone *stripeDone = nullptr);

#endif
