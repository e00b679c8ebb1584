#include "host/codecs/jxl/jxl_format.h"

// Two signatures: the bare codestream, and the container (ISO BMFF boxes)
// that carries the EXIF and XMP boxes. At most: a flat modular image costs
// a codestream next to nothing whatever its size, so the bound is that of
// the largest image filterhost holds from a few dozen bytes. Grey is
// written as one channel where the pixels are grey.
const ImageFormatRow kJxlFormat = {"JPEG XL", {".jxl"},
                                   {{At(0, "\xFF\x0A")}, {At(0, "\0\0\0\x0CJXL \r\n\x87\n")}},
                                   DecodeJxl, EncodeJxl, int64_t{1} << 24, FramesRead::All, true,
                                   kPlaceIccProfile | kPlaceExif | kPlaceXmp, GreyOutput::WhenPixelsAre,
                                   nullptr, nullptr};
