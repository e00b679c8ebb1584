#include "host/codecs/ico/ico_format.h"

// Recognised, so that a message can say what the file is, but not read.
const ImageFormatRow kIcoFormat = {"ICO", {".ico"}, {{At(0, "\0\0\1\0")}}, nullptr, nullptr, 0, FramesRead::All, false, 0,
                                   GreyOutput::Never, nullptr, nullptr};
