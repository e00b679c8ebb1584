// How a TIFF page was coded, so that writing it again as TIFF keeps its
// compression (and a JPEG-compressed one its quality, estimated from its
// quantisation tables, as ImageMagick does), and its GeoTIFF
// georeferencing, which only a TIFF page has a place for.
#ifndef FILTERHOST_TIFF_CODING_H
#define FILTERHOST_TIFF_CODING_H

#include <stdint.h>

#include "host/codecs/model/format_coding.h"
#include "host/codecs/tiff/tiff_geo_tags.h"

struct TiffCoding : FormatCoding {
    uint16_t compression = 1;  // the Compression tag: 1 none, 5 LZW, 8 Deflate, 32773 PackBits, 7 JPEG, ...
    bool predictor = false;    // horizontal differencing (Predictor 2)
    int jpegQuality = 0;       // 1 to 100; JPEG compression only, 0 when its tables do not tell
    TiffGeoTags geo;

    // "GeoTIFF georeferencing (6 tags)", kept by TIFF's rule alone
    // (FitToTiff); GDAL's tags, dropped.
    std::string OwnMetadata() const override;
    std::vector<BlockLeftOut> OwnMetadataDropped() const override;
};

#endif
