#include "host/codecs/tiff/tiff_format.h"

namespace {

// Classic TIFF (42) and BigTIFF (43), in either byte order. Of the text
// items, those its text tags hold are written, under the names ImageMagick
// reads them as (tiff_text_tags.h). At most: 1-bit rows in LZW strings of
// up to some 1300 bytes a code (the bytes counted are those its strips or
// tiles cover).
constexpr uint32_t kPlacesInTiff =
    kPlaceIccProfile | kPlaceExif | kPlaceXmp | kPlacePhotoshop | kPlaceComments | kPlaceResolution;

}  // namespace

const ImageFormatRow kTiffFormat = {"TIFF", {".tif", ".tiff"},
                                    {{At(0, "II*\0")}, {At(0, "MM\0*")}, {At(0, "II+\0")}, {At(0, "MM\0+")}},
                                    DecodeTiff, EncodeTiff, 8 * 2048, FramesRead::All, true, kPlacesInTiff,
                                    GreyOutput::WithGreyProfile, OpenTiffRows, OpenTiffRowEncoder, TiffEncodingNotes,
                                    FitToTiff};
