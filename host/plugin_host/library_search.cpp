#include "host/plugin_host/library_search.h"

#include <windows.h>

void RestrictLibrarySearch() {
    // The application folder, System32 and folders added by AddDllDirectory;
    // neither the current folder nor PATH.
    if (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return;
    // Every supported Windows has the call, so this is not expected. filterhost
    // goes on without a word: the fallback keeps the current folder out of
    // later bare-name loads, and LoadPlugin never falls back to the older
    // flag, so the plug-in's own imports are not looked for there either.
    // Refusing to run would protect nothing more, and a line on every run
    // would change what filterhost prints.
    KeepCurrentFolderOutOfStandardSearch();
}

bool KeepCurrentFolderOutOfStandardSearch() {
    // A DLL directory takes the current folder's place in the standard
    // search order. It names System32, which that order searches anyway, so
    // it adds nothing. An empty string is documented to do the same, but
    // Wine 8 takes it as "no DLL directory" and keeps searching the current
    // folder.
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return SetDllDirectoryW(L"") != 0;
    return SetDllDirectoryW(system) != 0;
}
