// What a PNG file carries beside its pixels, read through libspng's own
// chunk getters once the image is decoded (text may follow the image data):
// iCCP, eXIf, tEXt/zTXt/iTXt, pHYs, and gAMA, cHRM, sRGB and cICP as raw
// chunks. The XMP packet (iTXt "XML:com.adobe.xmp") and ImageMagick's raw
// profiles (IPTC, Photoshop resources, EXIF, XMP in text chunks) go to
// their own places, not to the text items.
#ifndef FILTERHOST_PNG_METADATA_READER_H
#define FILTERHOST_PNG_METADATA_READER_H

#include <stdint.h>

#include <vector>

#include <spng.h>

#include "host/codecs/model/image_metadata.h"
#include "host/codecs/model/row_stream.h"

// `png` is the file the context reads, for the chunks libspng does not give.
void ReadPngMetadata(spng_ctx *context, ByteSource &png, ImageMetadata *metadata);

#endif
