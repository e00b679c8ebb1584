// What an image's file carries, and what its output keeps, in words for
// `apply --verbose`: "ICC profile (RGB, 3144 bytes), EXIF 2.1 KB, XMP,
// 2 comments, 300 dpi -> all written".
#ifndef FILTERHOST_METADATA_SUMMARY_H
#define FILTERHOST_METADATA_SUMMARY_H

#include <string>

#include "host/codecs/model/format_row.h"
#include "host/codecs/model/image.h"

// "ICC profile (RGB, 3144 bytes), EXIF 2.1 KB, 300 dpi", or "no metadata".
std::string DescribeMetadata(const ImageMetadata &metadata);

// The description, then what an output under `choice` (its format's,
// ChooseMetadata) writes of it, as its encoder writes it: "-> all
// written", "-> ICC profile dropped (CMYK profile on RGB output)", "-> none
// written (--strip)".
std::string DescribeMetadataJourney(const Image &image, const MetadataChoice &choice);

#endif
