// A GeoTIFF page's georeferencing: GeoTIFF 1.1's six tags, which place the
// pixels on the earth (ModelPixelScale 33550, ModelTiepoint 33922,
// ModelTransformation 34264) and say in which reference system
// (GeoKeyDirectory 34735, with its GeoDoubleParams 34736 and
// GeoAsciiParams 34737). Inverting colours moves no pixel, so they are
// written back as they were read, page by page. GDAL's own two tags,
// its metadata (42112: statistics, scales, band names) and no-data value
// (42113), describe sample values, which the filter changes: they are
// noted and dropped.
#ifndef FILTERHOST_TIFF_GEO_TAGS_H
#define FILTERHOST_TIFF_GEO_TAGS_H

#include <stdint.h>

#include <string>
#include <vector>

#include <tiffio.h>

struct TiffGeoTags {
    std::vector<double> pixelScale, tiePoints, transformation, doubleParams;
    std::vector<uint16_t> keyDirectory;
    std::vector<char> asciiParams;  // as stored, its closing NUL with it
    bool gdalMetadata = false, gdalNoData = false;  // the page had them (not written)

    // How many of the six the page has.
    int Count() const;
};

// Makes libtiff know the eight tags in every file it opens from now on,
// so that it reads them as GeoTIFF defines them and writes them (a tag
// libtiff does not know it reads, but will not write). Once a process;
// OpenTiffReading and OpenTiffWriting call it.
void RegisterTiffGeoTags();

// The current directory's tags.
TiffGeoTags ReadTiffGeoTags(TIFF *tiff);

// Into the directory being written, the six as read. False when libtiff
// refuses one.
bool WriteTiffGeoTags(TIFF *tiff, const TiffGeoTags &geo);

#endif
