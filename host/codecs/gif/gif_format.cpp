#include "host/codecs/gif/gif_format.h"

// At most: the longest LZW string in a 12-bit code.
const ImageFormatRow kGifFormat = {"GIF", {".gif"}, {{At(0, "GIF87a")}, {At(0, "GIF89a")}}, DecodeGif, EncodeGif, 4096,
                                   FramesRead::All, true, kPlaceComments, GreyOutput::Never, nullptr, nullptr};
