#include "host/codecs/psd/psd_format.h"

// Recognised, so that a message can say what the file is, but not read.
const ImageFormatRow kPsdFormat = {"PSD", {".psd"}, {{At(0, "8BPS")}}, nullptr, nullptr, 0, FramesRead::All, false, 0,
                                   GreyOutput::Never, nullptr, nullptr};
