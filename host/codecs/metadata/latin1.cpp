/*
 * Converts text between Latin-1 and UTF-8 and checks that text is UTF-8. Both readers of UTF-8
 * step through the string with one strict decoder, while the way from Latin-1 cannot fail, each
 * byte being its own code point.
 */
#include "host/codecs/metadata/latin1.h"

#include <stddef.h>
#include <stdint.h>

namespace {

// The code point at `*at`, advancing past it; -1 for a malformed sequence.
long NextCodePoint(const std::string &text, size_t *at) {
    const uint8_t lead = static_cast<uint8_t>(text[*at]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                      : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
    // The last byte of the sequence is at *at + extra, so one cut short by the end of the text
    // fails before it is read.
    if (extra < 0 || *at + extra >= text.size()) return -1;
    // Keeps the lead's payload bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    long code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const uint8_t next = static_cast<uint8_t>(text[*at + i]);
        if ((next & 0xC0) != 0x80) return -1;
        code = (code << 6) | (next & 0x3F);
    }
    static const long kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes start at. A
    // failure leaves *at unmoved, so callers must stop.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return -1;
    *at += 1 + extra;
    return code;
}

}  // namespace

std::string Latin1ToUtf8(const std::string &latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (char c : latin1) {
        const uint8_t byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

bool Utf8ToLatin1(const std::string &utf8, std::string *latin1) {
    latin1->clear();
    for (size_t at = 0; at < utf8.size();) {
        const long code = NextCodePoint(utf8, &at);
        // On failure *latin1 keeps the characters converted so far.
        if (code < 0 || code > 0xFF) return false;
        *latin1 += static_cast<char>(code);
    }
    return true;
}

bool IsUtf8(const std::string &text) {
    for (size_t at = 0; at < text.size();)
        if (NextCodePoint(text, &at) < 0) return false;
    return true;
}
