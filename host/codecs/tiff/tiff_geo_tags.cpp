/*
 * Teaches libtiff the georeferencing and GDAL tags, then carries them between a page's directory
 * and a TiffGeoTags value. Registration has to come before a file is opened, because libtiff runs
 * the extender while it sets up a directory. Reading copies the six georeferencing tags whole but
 * keeps only the presence of the GDAL pair, and writing puts back the six. The two TiffCoding
 * methods turn the same value into the wording for what is kept and what is dropped.
 */
#include "host/codecs/tiff/tiff_geo_tags.h"

#include "host/codecs/tiff/tiff_coding.h"

namespace {

constexpr ttag_t kPixelScale = 33550, kTiePoints = 33922, kTransformation = 34264, kKeyDirectory = 34735,
                 kDoubleParams = 34736, kAsciiParams = 34737, kGdalMetadata = 42112, kGdalNoData = 42113;

// Counts of any length, passed as 32-bit numbers beside the values, as
// GeoTIFF's own library registers them.
TIFFFieldInfo kGeoFields[] = {
    {kPixelScale, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char *>("ModelPixelScale")},
    {kTiePoints, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char *>("ModelTiepoint")},
    {kTransformation, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     const_cast<char *>("ModelTransformation")},
    {kKeyDirectory, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char *>("GeoKeyDirectory")},
    {kDoubleParams, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char *>("GeoDoubleParams")},
    {kAsciiParams, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char *>("GeoAsciiParams")},
    {kGdalMetadata, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char *>("GDALMetadata")},
    {kGdalNoData, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char *>("GDALNoData")},
};

// The extender that was installed before ours, null if there was none; libtiff holds only one, so
// ours has to pass the call on.
TIFFExtendProc previousExtender = nullptr;

// libtiff calls this for every directory it sets up, read or written.
void ExtendWithGeoTags(TIFF *tiff) {
    TIFFMergeFieldInfo(tiff, kGeoFields, sizeof kGeoFields / sizeof kGeoFields[0]);
    if (previousExtender != nullptr) previousExtender(tiff);
}

// T must match the type registered for the tag (double, uint16_t or char), since libtiff hands
// back an untyped pointer. The array stays libtiff's own, hence the copy. An absent tag and an
// empty one both give an empty vector.
template <typename T>
std::vector<T> Values(TIFF *tiff, ttag_t tag) {
    uint32_t count = 0;
    const T *values = nullptr;
    if (TIFFGetField(tiff, tag, &count, &values) != 1 || values == nullptr || count == 0) return {};
    return std::vector<T>(values, values + count);
}

// An empty vector counts as success and sets nothing, so a page that lacked the tag does not gain
// an empty one.
template <typename T>
bool SetValues(TIFF *tiff, ttag_t tag, const std::vector<T> &values) {
    return values.empty() || TIFFSetField(tiff, tag, static_cast<uint32_t>(values.size()), values.data()) == 1;
}

}  // namespace

int TiffGeoTags::Count() const {
    return !pixelScale.empty() + !tiePoints.empty() + !transformation.empty() + !keyDirectory.empty() +
           !doubleParams.empty() + !asciiParams.empty();
}

void RegisterTiffGeoTags() {
    // The static's initialiser runs once even with several threads calling. Installing twice would
    // return ExtendWithGeoTags as its own predecessor, and it would then call itself without end.
    static const bool registered = [] {
        previousExtender = TIFFSetTagExtender(ExtendWithGeoTags);
        return true;
    }();
    (void)registered;
}

TiffGeoTags ReadTiffGeoTags(TIFF *tiff) {
    TiffGeoTags geo;
    geo.pixelScale = Values<double>(tiff, kPixelScale);
    geo.tiePoints = Values<double>(tiff, kTiePoints);
    geo.transformation = Values<double>(tiff, kTransformation);
    geo.keyDirectory = Values<uint16_t>(tiff, kKeyDirectory);
    geo.doubleParams = Values<double>(tiff, kDoubleParams);
    geo.asciiParams = Values<char>(tiff, kAsciiParams);
    geo.gdalMetadata = !Values<char>(tiff, kGdalMetadata).empty();
    geo.gdalNoData = !Values<char>(tiff, kGdalNoData).empty();
    return geo;
}

// Stops at the first tag refused; those set before it stay in the directory.
bool WriteTiffGeoTags(TIFF *tiff, const TiffGeoTags &geo) {
    return SetValues(tiff, kPixelScale, geo.pixelScale) && SetValues(tiff, kTiePoints, geo.tiePoints) &&
           SetValues(tiff, kTransformation, geo.transformation) && SetValues(tiff, kKeyDirectory, geo.keyDirectory) &&
           SetValues(tiff, kDoubleParams, geo.doubleParams) && SetValues(tiff, kAsciiParams, geo.asciiParams);
}

// Empty when the page has none of the six; with a scale, tie points and a key directory it ends in
// "(3 tags)".
std::string TiffCoding::OwnMetadata() const {
    const int count = geo.Count();
    if (count == 0) return {};
    return "GeoTIFF georeferencing (" + std::to_string(count) + (count == 1 ? " tag)" : " tags)");
}

// At most one entry, even when both GDAL tags were present.
std::vector<BlockLeftOut> TiffCoding::OwnMetadataDropped() const {
    if (!geo.gdalMetadata && !geo.gdalNoData) return {};
    const std::string which = geo.gdalMetadata && geo.gdalNoData ? "GDAL metadata and no-data value"
                              : geo.gdalMetadata                 ? "GDAL metadata"
                                                                 : "GDAL no-data value";
    const bool both = geo.gdalMetadata && geo.gdalNoData;
    return {{which, std::string(both ? "they describe" : "it describes") + " the sample values, which the filter changes"}};
}
