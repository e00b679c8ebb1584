/*
 * Turns profile bytes into the text of a raw profile and back. RawProfileKeyword and
 * RawProfileText write the two halves of a text chunk; RawProfileName and ParseRawProfile read
 * them. The parser takes looser spacing and either case of hex digit, but holds the text to the
 * length it states.
 */
#include "host/codecs/png/png_raw_profile.h"

#include <cctype>
#include <cstdio>

namespace {

const char kPrefix[] = "Raw profile type ";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kBytesALine = 36;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void SkipSpace(const std::string &text, size_t *at) {
    while (*at < text.size() && std::isspace(static_cast<unsigned char>(text[*at]))) ++*at;
}

}  // namespace

std::string RawProfileKeyword(const std::string &name) { return kPrefix + name; }

bool RawProfileName(const std::string &keyword, std::string *name) {
    // A keyword that is the prefix alone is refused too, so the name is never empty on success.
    if (keyword.size() <= kPrefixLength || keyword.compare(0, kPrefixLength, kPrefix) != 0) return false;
    name->clear();
    for (size_t i = kPrefixLength; i < keyword.size(); ++i)
        *name += static_cast<char>(std::tolower(static_cast<unsigned char>(keyword[i])));
    return true;
}

std::string RawProfileText(const std::string &name, const std::vector<uint8_t> &bytes) {
    static const char kHex[] = "0123456789abcdef";
    char length[16];
    // Padded on the left to eight columns: 300 is written after five spaces.
    std::snprintf(length, sizeof length, "%8lu", static_cast<unsigned long>(bytes.size()));
    std::string text = "\n" + name + "\n" + length;
    text.reserve(text.size() + bytes.size() * 2 + bytes.size() / kBytesALine + 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The break comes before each line of digits, so the first one also ends the length's
        // line.
        if (i % kBytesALine == 0) text += '\n';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text + "\n";
}

bool ParseRawProfile(const std::string &text, std::vector<uint8_t> *bytes) {
    size_t at = 0;
    SkipSpace(text, &at);
    // The name is the rest of its line: exiftool writes "IPTC profile" there.
    while (at < text.size() && text[at] != '\n') ++at;
    SkipSpace(text, &at);
    size_t length = 0;
    const size_t digitsStart = at;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        // Tested before the multiplication, so an endless run of digits cannot overflow the
        // length.
        if (length > text.size()) return false;  // more bytes than the text could hold
        length = length * 10 + static_cast<size_t>(text[at] - '0');
    }
    // A byte takes two digits, so 100 characters can hold at most 50 bytes. This also bounds the
    // memory reserved below.
    if (at == digitsStart || length > text.size() / 2) return false;
    bytes->clear();
    bytes->reserve(length);
    int high = -1;
    for (; at < text.size() && bytes->size() < length; ++at) {
        if (std::isspace(static_cast<unsigned char>(text[at]))) continue;
        const int v = HexValue(text[at]);
        if (v < 0) return false;
        if (high < 0) {
            // The first digit of a pair waits here for the second, across line breaks too: '7'
            // then 'f' gives 7 << 4 | 15 = 127.
            high = v;
        } else {
            bytes->push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return bytes->size() == length;
}
