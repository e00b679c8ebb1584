// PNG's tEXt and zTXt chunks hold Latin-1 text; filterhost keeps text in
// UTF-8.
#ifndef FILTERHOST_LATIN1_H
#define FILTERHOST_LATIN1_H

#include <string>

std::string Latin1ToUtf8(const std::string &latin1);

// False when `utf8` holds a character beyond U+00FF or is not UTF-8.
bool Utf8ToLatin1(const std::string &utf8, std::string *latin1);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string &text);

#endif
