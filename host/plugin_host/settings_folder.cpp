/*
 * Settles which folder the plug-in is given for its settings and in what form. An empty name leads
 * to a filterhost folder under APPDATA, or under USERPROFILE when that gives nothing; a given name
 * is only checked, not created. Either way the wide path ends in a separator before AnsiForm
 * converts it, and the length limit is applied last, to the converted text.
 */
#include "host/plugin_host/settings_folder.h"

#include <windows.h>

#include "host/text/wide_text.h"
#include "plugin/zk_rev.h"

namespace {

// The plug-in ignores a longer prefix (it cannot name its file).
constexpr size_t kLongestPrefix = ZK_REV_MAX_SETTINGS_DIR_LENGTH;

bool EndsWithSeparator(const std::wstring &s) { return !s.empty() && (s.back() == L'\\' || s.back() == L'/'); }

std::wstring EnvironmentFolder(const wchar_t *name) {
    wchar_t value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so n >= MAX_PATH means the
    // value did not fit; it is then treated as unset.
    return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(value, n);
}

// The plug-in's interface takes a narrow string: the ANSI code page. A
// name with characters outside it is passed by its short form, when the
// file system has one.
bool AnsiForm(const std::wstring &wide, std::string *ansi) {
    auto convert = [ansi](const std::wstring &w) {
        BOOL lossy = FALSE;
        // This first pass only measures and tests. WC_NO_BEST_FIT_CHARS makes a character with no
        // exact counterpart set lossy instead of becoming a look-alike, which would name a
        // different folder.
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, nullptr, 0, nullptr, &lossy);
        if (n <= 0 || lossy) return false;
        std::string out(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, &out[0], n, nullptr, nullptr);
        // The length of -1 makes n count the terminating null, which is dropped here: a
        // 5-character path gives n = 6 and a string of 5.
        out.resize(static_cast<size_t>(n - 1));
        *ansi = out;
        return true;
    };
    if (convert(wide)) return true;
    wchar_t shortName[MAX_PATH * 4];
    // Short names exist only for paths on disk; the caller has created or found the folder by now.
    const DWORD n = GetShortPathNameW(wide.c_str(), shortName, MAX_PATH * 4);
    return n > 0 && n < MAX_PATH * 4 && convert(std::wstring(shortName, n));
}

}  // namespace

bool ResolveSettingsFolder(const std::string &named, std::string *forPlugin, std::string *error) {
    std::wstring dir = Widen(named);
    if (dir.empty()) {
        std::wstring base = EnvironmentFolder(L"APPDATA");
        if (base.empty()) base = EnvironmentFolder(L"USERPROFILE");
        if (base.empty()) {
            *error = "no per-user folder for the settings; name one with --settings-dir";
            return false;
        }
        dir = base + L"\\filterhost\\";
        // From the second run on the folder is normally there already, so that error counts as
        // success.
        if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = "cannot create the settings folder '" + Narrow(dir) + "'";
            return false;
        }
    } else {
        const DWORD attributes = GetFileAttributesW(dir.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *error = "settings directory '" + named + "' not found";
            return false;
        }
        if (!EndsWithSeparator(dir)) dir += L'\\';
    }
    if (!AnsiForm(dir, forPlugin)) {
        *error = "settings directory '" + Narrow(dir) +
                 "' has characters outside the ANSI code page, which the plug-in cannot take; name another";
        return false;
    }
    // Measured on the ANSI form, so a path that was replaced by its short name is judged by the
    // shorter text.
    if (forPlugin->size() > kLongestPrefix) {
        *error = "settings directory '" + Narrow(dir) + "' is longer than the plug-in's " +
                 std::to_string(kLongestPrefix) + " characters";
        return false;
    }
    return true;
}
