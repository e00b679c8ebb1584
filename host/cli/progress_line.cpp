/*
 * Redraws one console row by returning to its start and writing over it. Show and Clear share
 * shown_, the number of characters now on the row, which tells how much old text has to be
 * blanked.
 */
#include "host/cli/progress_line.h"

#include <windows.h>

#include "host/cli/console_output.h"

namespace {

constexpr size_t kWidth = 78;

// Characters, not bytes: a UTF-8 continuation byte starts none.
size_t CharacterCount(const std::string &utf8) {
    size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// At most `width` characters, never cutting one in half.
std::string FirstCharacters(const std::string &utf8, size_t width) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Cuts before the byte that starts character width + 1: with width 2, "aéb" is cut at byte
        // 3, keeping "aé".
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && n++ == width) return utf8.substr(0, i);
    }
    return utf8;
}

}  // namespace

void ProgressLine::Show(const std::string &text, bool force) {
    if (!enabled_) return;
    const uint64_t now = GetTickCount64();
    if (!force && now - last_ < 100) return;
    last_ = now;
    std::string line = FirstCharacters(text, kWidth);
    const size_t width = CharacterCount(line);
    // Blanks cover the tail of a longer line: after 40 characters, one of 32 gets 8 spaces.
    if (width < shown_) line.append(shown_ - width, ' ');
    shown_ = width;
    Write(stderr, "\r" + line);
}

void ProgressLine::Clear() {
    if (!enabled_ || shown_ == 0) return;
    Write(stderr, "\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
}
