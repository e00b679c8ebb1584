#include "host/text/system_message.h"

#include "host/text/wide_text.h"

std::string SystemMessage(DWORD code) {
    wchar_t text[512] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text / sizeof text[0], nullptr);
    // One line for our own message: no line break, no full stop.
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L'.')) text[--n] = L'\0';
    return n > 0 ? Narrow(std::wstring(text, n)) : "error " + std::to_string(code);
}
