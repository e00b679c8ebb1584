// ICO as filterhost knows it: its row, and the codecs the row names.
#ifndef FILTERHOST_ICO_FORMAT_H
#define FILTERHOST_ICO_FORMAT_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kIcoFormat;

#endif
