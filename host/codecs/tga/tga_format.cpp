#include "host/codecs/tga/tga_format.h"

// Known by its extension alone: TGA has no signature. At most: 8-bit RLE
// runs of 128.
const ImageFormatRow kTgaFormat = {"TGA", {".tga"}, {}, DecodeTga, nullptr, 64, FramesRead::All, false, 0, GreyOutput::Never,
                                   OpenTgaRows, nullptr};
