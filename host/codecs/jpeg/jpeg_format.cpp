#include "host/codecs/jpeg/jpeg_format.h"

#include "host/codecs/jpeg/jpeg_metadata_fit.h"

namespace {

// JPEG has a place for every block but colour chunks and text items other
// than comments, and for its own Ducky segment. At most: blocks of one
// flat colour.
constexpr uint32_t kPlacesInJpeg = kPlaceIccProfile | kPlaceExif | kPlaceXmp | kPlacePhotoshop | kPlaceComments |
                                   kPlaceResolution | kPlaceFormatOwn;

}  // namespace

const ImageFormatRow kJpegFormat = {"JPEG", {".jpg", ".jpeg"}, {{At(0, "\xFF\xD8\xFF")}}, DecodeJpeg, EncodeJpeg, 4096,
                                    FramesRead::All, false, kPlacesInJpeg, GreyOutput::WithGreyProfile, OpenJpegRows,
                                    OpenJpegRowEncoder, nullptr, FitToJpeg};
