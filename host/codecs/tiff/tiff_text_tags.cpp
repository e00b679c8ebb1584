/*
 * Looks keywords up in the tag table and joins the items of one tag into a single string.
 */
#include "host/codecs/tiff/tiff_text_tags.h"

const TiffTextTag *TiffTextTagFor(const std::string &keyword) {
    for (const TiffTextTag &t : kTiffTextTags)
        if (SameKeyword(keyword, t.keyword)) return &t;
    return nullptr;
}

std::string TiffTagText(const std::vector<TextItem> &text, const TiffTextTag &tag) {
    std::string joined;
    for (const TextItem &item : text) {
        // Skipping empty items keeps them from adding blank lines.
        if (!SameKeyword(item.keyword, tag.keyword) || item.text.empty()) continue;
        if (!joined.empty()) joined += '\n';
        joined += item.text;
    }
    return joined;
}
