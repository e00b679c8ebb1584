#include "host/codecs/jp2/jp2_format.h"

// At most: a flat image costs a JPEG 2000 codestream next to nothing (one
// empty packet for each resolution of each component, whatever the size),
// so the bound is that of the largest image filterhost holds from a few
// dozen bytes; jp2_codec.cpp bounds the tiles and components before
// OpenJPEG allocates them. Grey is written as one component where the
// pixels are grey; the ICC profile in the colour box (colr).
const ImageFormatRow kJp2Format = {"JPEG 2000", {".jp2"}, {{At(0, "\0\0\0\x0CjP  \r\n\x87\n")}}, DecodeJpeg2000,
                                   EncodeJp2, int64_t{1} << 24, FramesRead::All, false, kPlaceIccProfile,
                                   GreyOutput::WhenPixelsAre, nullptr, nullptr};
// The bare codestream: read, not written (a .jp2 output carries the same
// codestream with its colour box).
const ImageFormatRow kJ2kFormat = {"JPEG 2000 codestream", {".j2k", ".j2c"}, {{At(0, "\xFF\x4F\xFF\x51")}},
                                   DecodeJpeg2000, nullptr, int64_t{1} << 24, FramesRead::All, false, 0,
                                   GreyOutput::Never, nullptr, nullptr};
