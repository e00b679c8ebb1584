// Which text item is a comment. Each format names its comment its own way
// (JPEG's COM segment, GIF's comment extension, TIFF's ImageDescription,
// PNG's text chunk under the keyword "Comment"); the model holds them all
// as text items under one keyword, and every reader, writer and listing
// asks this one test which item that is.
#ifndef FILTERHOST_COMMENTS_H
#define FILTERHOST_COMMENTS_H

#include <string>

#include "host/codecs/model/image_metadata.h"

// The keyword the readers give a comment.
inline constexpr char kCommentKeyword[] = "Comment";

// Keywords compare without regard to ASCII case: ImageMagick writes a PNG
// comment under "comment", other writers under "Comment".
bool SameKeyword(const std::string &keyword, const char *other);

// A text item's keyword is "Comment", in any case.
bool IsComment(const TextItem &item);

#endif
