/*
 * Turns one path pattern into file paths. The pattern is cut after its last separator; the folder
 * part may hold no wildcard, and the last part is matched on disk. Matches are sorted and appended
 * to the caller's list, which is left untouched on failure.
 */
#include "host/batch/wildcards.h"

#include <windows.h>

#include <algorithm>

#include "host/text/wide_text.h"

namespace {

bool HasWildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// Name order as a Windows user sees it in a folder: case does not count.
bool NameBefore(const std::wstring &a, const std::wstring &b) {
    const int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                           static_cast<int>(b.size()), TRUE);
    // Names that differ only in case still get a fixed order, by plain comparison.
    return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
}

// The "\\?\" and "\\.\" prefixes of long and device paths hold a '?' or
// a '.' that is no wildcard.
size_t PrefixLength(const std::string &path) {
    const bool prefixed = path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
                          (path[2] == '?' || path[2] == '.') && (path[3] == '\\' || path[3] == '/');
    return prefixed ? 4 : 0;
}

}  // namespace

bool ExpandWildcards(const std::string &pattern, std::vector<std::string> *files, std::string *error) {
    // The colon counts too: "C:*.png" gives the folder "C:" and the last part "*.png".
    const size_t cut = pattern.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    const std::string last = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (HasWildcard(folder.substr(std::min(PrefixLength(pattern), folder.size())))) {
        *error = pattern + ": wildcards are expanded only in the last part of a path";
        return false;
    }
    // A plain path goes through as given, without a check that it exists.
    if (!HasWildcard(last)) {
        files->push_back(pattern);
        return true;
    }
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Widen(pattern).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Also reached when the search fails or matches nothing but folders.
    if (names.empty()) {
        *error = pattern + ": no file matches";
        return false;
    }
    std::sort(names.begin(), names.end(), NameBefore);
    // The search yields bare names, so the folder goes back in front.
    for (const std::wstring &name : names) files->push_back(folder + Narrow(name));
    return true;
}
