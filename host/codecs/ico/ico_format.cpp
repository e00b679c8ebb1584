#include "host/codecs/ico/ico_format.h"

// No metadata has a place in an icon. At most (for its DIB entries): 1-bit
// colour and its 1-bit mask, 4 pixels a byte; its PNG entries are bounded
// by PNG's own row. A cursor is read as an icon (its hot spot aside), and
// not written; it comes after TGA, whose plain true-colour files start
// with the same four bytes.
const ImageFormatRow kIcoFormat = {"ICO", {".ico"}, {{At(0, "\0\0\1\0")}}, DecodeIco, EncodeIco, 4, FramesRead::All, true,
                                   0, GreyOutput::Never, nullptr, nullptr};
const ImageFormatRow kCurFormat = {"CUR", {".cur"}, {{At(0, "\0\0\2\0")}}, DecodeIco, nullptr, 4, FramesRead::All, false,
                                   0, GreyOutput::Never, nullptr, nullptr};
