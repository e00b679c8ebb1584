// UTF-8 to UTF-16 and back: characters beyond the Basic Multilingual Plane
// as surrogate pairs, bytes after a NUL kept, and what is not valid on
// either side replaced by U+FFFD with the text around it kept.
#include <gtest/gtest.h>

#include <string>

#include "host/text/wide_text.h"

namespace {

TEST(WideText, NamesRoundTripThroughUtf16WithSurrogatePairs) {
    const struct {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"plain.png", L"plain.png"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE5\x90\x8D.tga", L"Gr\u00FC\u00DF" L"e \u540D.tga"},
        // U+1F600 and U+10FFFF, the last code point: each a surrogate pair.
        {"a\xF0\x9F\x98\x80" "b\xF4\x8F\xBF\xBF", std::wstring{L'a', 0xD83D, 0xDE00, L'b', 0xDBFF, 0xDFFF}},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Widen(c.utf8), c.utf16);
        EXPECT_EQ(Narrow(c.utf16), c.utf8);
    }
}

TEST(WideText, InvalidInputBecomesReplacementCharactersAndKeepsTheRest) {
    const std::wstring replaced = L"a\uFFFDb";
    EXPECT_EQ(Widen("a\xFF" "b"), replaced);      // a byte that starts nothing
    EXPECT_EQ(Widen("a\x80" "b"), replaced);      // a continuation byte alone
    EXPECT_EQ(Widen("a\xE5\x90" "b"), replaced);  // a sequence cut short
    EXPECT_EQ(Widen("a\xF0\x9F"), L"a\uFFFD");    // one cut by the end
    EXPECT_EQ(Narrow(std::wstring{L'a', 0xD83D, L'b'}), "a\xEF\xBF\xBD" "b");  // a lone high surrogate
    EXPECT_EQ(Narrow(std::wstring{L'a', 0xDE00}), "a\xEF\xBF\xBD");            // a lone low one, at the end
}

}  // namespace
