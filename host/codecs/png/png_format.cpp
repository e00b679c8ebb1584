#include "host/codecs/png/png_format.h"

// PNG has a place for every block. At most: 1-bit rows deflated at zlib's
// best ratio.
const ImageFormatRow kPngFormat = {"PNG", {".png"}, {{At(0, "\x89PNG\r\n\x1a\n")}}, DecodePng, EncodePng, 8 * 1032,
                                   FramesRead::All, false, kPlaceAll, GreyOutput::WhenPixelsAre, OpenPngRows,
                                   OpenPngRowEncoder};
