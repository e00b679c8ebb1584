#include "host/codecs/heif/heif_format.h"

// HEIF and AVIF: a flat AV1 image of 8192 x 8192 takes 752 bytes (89 000
// pixels a byte, more as it grows), and a grid may name one small tile
// many times over; 2^20 bounds them well above that. The decoder reads
// the brands: an MP4 video has an ftyp box too.
//
// Two rows of one decoder: AVIF, known by its major brand, is written
// through aom, built in; HEIC through x265, a plug-in installed apart
// (hevc_plugin.cpp); the other HEIF files, any AVIF of another major brand
// among them, are read as HEIF. A file is tried against AVIF first.
const ImageFormatRow kAvifFormat = {"AVIF", {".avif"}, {{At(4, "ftypavif")}, {At(4, "ftypavis")}}, DecodeHeif,
                                    EncodeAvif, int64_t{1} << 20, FramesRead::All, true,
                                    kPlaceIccProfile | kPlaceExif | kPlaceXmp, GreyOutput::Never, nullptr, nullptr};
const ImageFormatRow kHeifFormat = {"HEIF",
                                    {".heic", ".heif"},
                                    {{At(4, "ftyp")}},
                                    DecodeHeif,
                                    EncodeHeic,
                                    int64_t{1} << 20,
                                    FramesRead::All,
                                    true,
                                    kPlaceIccProfile | kPlaceExif | kPlaceXmp,
                                    GreyOutput::Never,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    HevcEncoderMissing};
