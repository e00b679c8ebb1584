#include "host/codecs/netpbm/netpbm_format.h"

// No metadata has a place in any of them. At most: P4's 8 pixels a byte;
// P1 holds one a byte (its digits need no space between them), P2 and P5
// one, P3 and P6 a third of one, P7 one.
const ImageFormatRow kPbmFormat = {"PBM", {".pbm"}, {{At(0, "P1")}, {At(0, "P4")}}, DecodeNetpbm, nullptr, 8,
                                   FramesRead::All, false, 0, GreyOutput::Never, nullptr, nullptr};
const ImageFormatRow kPgmFormat = {"PGM", {".pgm"}, {{At(0, "P2")}, {At(0, "P5")}}, DecodeNetpbm, EncodePgm, 1,
                                   FramesRead::All, false, 0, GreyOutput::WhenPixelsAre, nullptr, nullptr,
                                   PgmEncodingNotes};
const ImageFormatRow kPpmFormat = {"PPM", {".ppm"}, {{At(0, "P3")}, {At(0, "P6")}}, DecodeNetpbm, EncodePpm, 1,
                                   FramesRead::All, false, 0, GreyOutput::Never, nullptr, nullptr,
                                   PpmEncodingNotes};
const ImageFormatRow kPamFormat = {"PAM", {".pam"}, {{At(0, "P7")}}, DecodeNetpbm, EncodePam, 1,
                                   FramesRead::All, false, 0, GreyOutput::WhenPixelsAre, nullptr, nullptr};
