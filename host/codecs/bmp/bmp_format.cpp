#include "host/codecs/bmp/bmp_format.h"

// BMP has a place for a profile and the resolution alone. At most: 1-bit
// rows in RLE8 runs of 255 in two bytes.
const ImageFormatRow kBmpFormat = {"BMP", {".bmp"}, {{At(0, "BM")}}, DecodeBmp, EncodeBmp, 128, FramesRead::All, false,
                                   kPlaceIccProfile | kPlaceResolution, GreyOutput::Never, OpenBmpRows,
                                   OpenBmpRowEncoder};
