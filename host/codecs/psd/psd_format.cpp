#include "host/codecs/psd/psd_format.h"

// Read, not written. At most: 1-bit rows in PackBits runs of 128 bytes in
// two, 512 pixels a byte.
const ImageFormatRow kPsdFormat = {"PSD", {".psd", ".psb"}, {{At(0, "8BPS")}}, DecodePsd, nullptr, 512, FramesRead::All,
                                   false, 0, GreyOutput::Never, nullptr, nullptr};
