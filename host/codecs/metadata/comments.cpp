/*
 * Keywords match when their lengths agree and their bytes do once A to Z is lowered, so "COMMENT"
 * passes and "Comments" fails.
 */
#include "host/codecs/metadata/comments.h"

#include <cstring>

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameKeyword(const std::string &keyword, const char *other) {
    // Equal lengths also keep the loop from reading past the end of `other`.
    if (keyword.size() != std::strlen(other)) return false;
    for (size_t i = 0; i < keyword.size(); ++i)
        if (AsciiLower(keyword[i]) != AsciiLower(other[i])) return false;
    return true;
}

bool IsComment(const TextItem &item) { return SameKeyword(item.keyword, kCommentKeyword); }
