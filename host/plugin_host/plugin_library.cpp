#include "host/plugin_host/plugin_library.h"

#include <vector>

#include "host/plugin_host/pe_header.h"
#include "host/text/system_message.h"
#include "host/text/wide_text.h"

namespace {

// Enough for the DOS header and the PE headers that follow it.
constexpr size_t kHeaderBytes = 4096;

bool ReadHeaderBytes(const std::wstring &path, std::vector<uint8_t> *bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bytes->resize(kHeaderBytes);
    DWORD done = 0;
    const bool ok = ReadFile(h, bytes->data(), static_cast<DWORD>(bytes->size()), &done, nullptr) != 0;
    CloseHandle(h);
    bytes->resize(ok ? done : 0);
    return ok;
}

// Checks the PE headers before the loader sees the file, so the reason for
// a refusal can be named.
bool CheckImage(const std::string &path, std::string *error) {
    std::vector<uint8_t> b;
    if (!ReadHeaderBytes(Widen(path), &b)) {
        *error = "cannot read plug-in '" + path + "'";
        return false;
    }
    const PeHeader header = ReadPeHeader(b.data(), b.size());
    if (header.kind == PeKind::NotPe) {
        *error = "plug-in '" + path + "' is not a Windows DLL";
        return false;
    }
    if (header.kind == PeKind::Program) {
        *error = "plug-in '" + path + "' is a program, not a DLL";
        return false;
    }
#ifdef _WIN64
    const uint16_t ours = kMachineAmd64;
#else
    const uint16_t ours = kMachineI386;
#endif
    if (header.machine != ours) {
        const char *theirs = header.machine == kMachineI386    ? "32-bit"
                             : header.machine == kMachineAmd64 ? "64-bit"
                                                               : "another processor's";
        *error = "plug-in '" + path + "' is a " + theirs + " DLL and this filterhost is " + HostBitness() +
                 ": use the " + theirs + " filterhost, or the " + HostBitness() + " build of the plug-in";
        return false;
    }
    return true;
}

template <typename Fn>
Fn Export(HMODULE module, const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

}  // namespace

const char *HostBitness() {
#ifdef _WIN64
    return "64-bit";
#else
    return "32-bit";
#endif
}

bool LoadPlugin(const std::string &path, PluginLibrary *plugin, std::string *error) {
    const std::wstring widePath = Widen(path);
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = "plug-in '" + path + "' not found";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *error = "plug-in '" + path + "' is a directory, not a DLL";
        return false;
    }
    if (!CheckImage(path, error)) return false;

    // The full path, so the loader takes exactly this file. Its own imports
    // come from its folder, then from the default folders (the application
    // folder and System32), never from the current folder. These flags are
    // used even where RestrictLibrarySearch found the default-directories
    // call refused: a loader that does not know them fails this load with
    // its own message, where the older flag would quietly look in the
    // current folder.
    wchar_t full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(widePath.c_str(), MAX_PATH * 4, full, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) {
        *error = "plug-in path '" + path + "' is too long";
        return false;
    }
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(full, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    const DWORD loadError = GetLastError();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        *error = "cannot load plug-in '" + path + "': " + SystemMessage(loadError);
        return false;
    }
    plugin->module = module;
    plugin->getTitle = Export<FilterGetTitleFunction>(module, "FilterGetTitle");
    plugin->proc = Export<FilterProcFunction>(module, "FilterProc");
    plugin->option = Export<FilterOptionFunction>(module, "FilterOption");
    return true;
}

void UnloadPlugin(PluginLibrary *plugin) {
    if (plugin->module != nullptr) FreeLibrary(plugin->module);
    *plugin = PluginLibrary{};
}
