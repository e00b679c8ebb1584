// The metadata a JPEG carries in its marker segments, read into and written
// from ImageMetadata: EXIF and XMP (APP1), the ICC profile (APP2, split over
// as many segments as it needs), Photoshop's resources with IPTC (APP13),
// comments (COM), the JFIF density and the Ducky segment (APP12), which
// the frame's JpegCoding carries; other APP segments are named as not
// carried (ImageMetadata::notCarried). Used by jpeg_session.cpp inside its
// libjpeg error handling: these functions may jump out through it.
#ifndef FILTERHOST_JPEG_MARKERS_H
#define FILTERHOST_JPEG_MARKERS_H

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/model/image_metadata.h"

// Before jpeg_read_header: have libjpeg keep the segments that hold
// metadata.
void KeepMetadataMarkers(j_decompress_ptr info);

// After jpeg_read_header. A block that is malformed (an ICC profile with a
// part missing, repeated or numbered past its count; EXIF without a TIFF
// header) is left out, and the rest kept.
void ReadMetadataMarkers(j_decompress_ptr info, ImageMetadata *metadata);

// After jpeg_read_header: the first Ducky segment, from its signature on;
// empty for none.
std::vector<uint8_t> ReadDuckySegment(j_decompress_ptr info);

// Before jpeg_start_compress: the JFIF density.
void SetJfifDensity(j_compress_ptr info, const Resolution &resolution);

// After jpeg_start_compress, before the first row: every block that the
// fit of the metadata to JPEG keeps (metadata_fit.h), in the usual order
// after JFIF (EXIF, XMP, Ducky, ICC, Photoshop, comments).
void WriteMetadataMarkers(j_compress_ptr info, const ImageMetadata &metadata, const EncodeSettings &settings);

#endif
