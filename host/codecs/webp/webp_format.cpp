#include "host/codecs/webp/webp_format.h"

// At most: lossless codes give a flat image no bits a pixel at all, so
// that a file of a few dozen bytes may hold the largest image WebP has
// (16384 x 16384; webp_codec.cpp bounds lossy frames tighter).
const ImageFormatRow kWebPFormat = {"WebP", {".webp"}, {{At(0, "RIFF"), At(8, "WEBP")}}, DecodeWebP, EncodeWebP,
                                    int64_t{1} << 24, FramesRead::All, true, kPlaceIccProfile | kPlaceExif | kPlaceXmp,
                                    GreyOutput::Never, nullptr, nullptr};
