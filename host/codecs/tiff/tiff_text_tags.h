// TIFF's text tags and the keywords ImageMagick gives them as properties
// (which it also writes to PNG as text chunks under these names); the
// image description is the comment. The TIFF codec reads and writes text
// items by this table, and the fitting of metadata to an output asks it
// which items a TIFF holds.
#ifndef FILTERHOST_TIFF_TEXT_TAGS_H
#define FILTERHOST_TIFF_TEXT_TAGS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/codecs/metadata/comments.h"

struct TiffTextTag {
    uint16_t tag;
    const char *keyword;
};
inline constexpr TiffTextTag kTiffTextTags[] = {
    {270, kCommentKeyword},   {315, "tiff:artist"}, {305, "tiff:software"},
    {306, "tiff:timestamp"},  {33432, "tiff:copyright"}, {271, "tiff:make"},
    {272, "tiff:model"},      {269, "tiff:document"},  {316, "tiff:hostcomputer"},
};

// The tag a text item's keyword is written to, or null for none.
const TiffTextTag *TiffTextTagFor(const std::string &keyword);

// What a TIFF writes into `tag`: every item of its keyword, a line each
// (several comments), or "" when there is none.
std::string TiffTagText(const std::vector<TextItem> &text, const TiffTextTag &tag);

#endif
