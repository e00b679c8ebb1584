#include "host/codecs/heif/heif_format.h"

// HEIF and AVIF: a flat AV1 image of 8192 x 8192 takes 752 bytes (89 000
// pixels a byte, more as it grows), and a grid may name one small tile
// many times over; 2^20 bounds them well above that. The decoder reads
// the brands: an MP4 video has an ftyp box too.
const ImageFormatRow kHeifFormat = {"HEIF/AVIF", {".heic", ".heif", ".avif"}, {{At(4, "ftyp")}}, DecodeHeif, nullptr,
                                    int64_t{1} << 20, FramesRead::All, false, 0, GreyOutput::Never, nullptr, nullptr};
