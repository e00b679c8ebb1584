/*
 * Sends UTF-8 text to a standard stream, as wide text through the console call when the handle is
 * a console and as plain bytes otherwise.
 */
#include "host/cli/console_output.h"

#include <windows.h>

#include "host/text/wide_text.h"

namespace {

HANDLE HandleOf(std::FILE *stream) { return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

}  // namespace

void Write(std::FILE *stream, const std::string &utf8) {
    const HANDLE handle = HandleOf(stream);
    if (IsConsole(handle)) {
        // The console call bypasses the stream's buffer, so pending text goes out first to keep
        // the order.
        std::fflush(stream);
        const std::wstring wide = Widen(utf8);
        DWORD written = 0;
        if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

bool StderrIsTerminal() { return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR; }
