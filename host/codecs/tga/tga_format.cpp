#include "host/codecs/tga/tga_format.h"

// Known by its extension alone: TGA has no signature. At most: 8-bit RLE
// runs of 128. Written without metadata, the first frame alone.
const ImageFormatRow kTgaFormat = {"TGA", {".tga"}, {}, DecodeTga, EncodeTga, 64, FramesRead::All, false, 0, GreyOutput::Never,
                                   OpenTgaRows, nullptr};
