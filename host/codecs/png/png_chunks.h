// The metadata chunks the PNG encoder writes, all before the image data
// (where every reader looks; exiftool warns of text after it), in the
// order PNG asks for: the colour chunks and the profile first, then pHYs,
// eXIf, the XMP packet and the text.
#ifndef FILTERHOST_PNG_CHUNKS_H
#define FILTERHOST_PNG_CHUNKS_H

#include <stdint.h>

#include <vector>

#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/image_metadata.h"

// Each of what `fit` keeps. cICP, cHRM and gAMA as they came; then the
// profile when it fits the output's colours, or else sRGB when the file had it: a
// profile and sRGB both name the colour space, and must not disagree.
// When the profile does not fit, the chunks that came beside it stay: they
// still say how the source's samples were encoded, and readers fall back
// on them.
void PutColourChunks(const ImageMetadata &metadata, const MetadataFit &fit, std::vector<uint8_t> *out);

// pHYs (a density per inch or centimetre becomes pixels per metre, as
// ImageMagick turns 300 dpi into 11811), eXIf, iTXt "XML:com.adobe.xmp",
// the text items, and the Photoshop resources as ImageMagick keeps them
// (zTXt or tEXt "Raw profile type 8bim", and its IPTC record again as
// "Raw profile type iptc").
void PutSideChunks(const ImageMetadata &metadata, const MetadataFit &fit, std::vector<uint8_t> *out);

#endif
