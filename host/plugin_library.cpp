/*
 * Loads a plug-in DLL through the ANSI calls after reading its headers. LoadPlugin tests the
 * path's attributes, has CheckImage judge the file's type and processor, and only then calls the
 * loader and looks up three exports. *plugin is filled only after a successful load, so a failure
 * leaves it as it was. A missing export does not fail the load: its pointer stays null for the
 * caller to test.
 */
#include "host/plugin_library.h"

#include "host/system_message.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool ReadHeaderBytes(const std::string &path, std::vector<uint8_t> *bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes->resize(4096);
    // Trimmed to the count fread returned, so a file shorter than 4096 bytes does not have the
    // zero padding taken for header fields.
    bytes->resize(std::fread(bytes->data(), 1, bytes->size(), f));
    std::fclose(f);
    return true;
}

template <typename T>
bool Field(const std::vector<uint8_t> &b, size_t at, T *value) {
    if (at + sizeof(T) > b.size()) return false;
    std::memcpy(value, b.data() + at, sizeof(T));
    return true;
}

// Checks the PE headers before the loader sees the file, so the reason for
// a refusal can be named.
bool CheckImage(const std::string &path, std::string *error) {
    std::vector<uint8_t> b;
    if (!ReadHeaderBytes(path, &b)) {
        *error = "cannot read plug-in '" + path + "'";
        return false;
    }
    uint32_t peOffset = 0, signature = 0;
    uint16_t machine = 0, characteristics = 0;
    // The tests run left to right, so peOffset is read before it is used. If the field at 0x3C
    // holds 0x80, the signature is at 0x80, the machine at 0x84 and the characteristics at 0x96.
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z' || !Field(b, 0x3C, &peOffset) ||
        !Field(b, peOffset, &signature) || signature != 0x00004550 || !Field(b, peOffset + 4, &machine) ||
        !Field(b, peOffset + 22, &characteristics)) {
        *error = "plug-in '" + path + "' is not a Windows DLL";
        return false;
    }
    if (!(characteristics & IMAGE_FILE_DLL)) {
        *error = "plug-in '" + path + "' is a program, not a DLL";
        return false;
    }
#ifdef _WIN64
    const uint16_t ours = IMAGE_FILE_MACHINE_AMD64;
#else
    const uint16_t ours = IMAGE_FILE_MACHINE_I386;
#endif
    // A process can load only DLLs built for its own kind of processor code; testing here lets the
    // message say which build to use.
    if (machine != ours) {
        const char *theirs = machine == IMAGE_FILE_MACHINE_I386    ? "32-bit"
                             : machine == IMAGE_FILE_MACHINE_AMD64 ? "64-bit"
                                                                   : "another processor's";
        *error = "plug-in '" + path + "' is a " + theirs + " DLL and this filterhost is " + HostBitness() +
                 ": use the " + theirs + " filterhost, or the " + HostBitness() + " build of the plug-in";
        return false;
    }
    return true;
}

template <typename Fn>
Fn Export(HMODULE module, const char *name) {
    // GetProcAddress returns null for a name that is not exported, and the casts pass that on.
    // Going through void * avoids a compiler warning about unrelated function types.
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
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = "plug-in '" + path + "' not found";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *error = "plug-in '" + path + "' is a directory, not a DLL";
        return false;
    }
    if (!CheckImage(path, error)) return false;

    // The full path, so the loader takes exactly this file and finds the
    // DLL's own neighbours beside it.
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // 0 means the call failed. A result of 1040 (MAX_PATH * 4) or more is the size needed, so the
    // path did not fit.
    if (n == 0 || n >= sizeof full) {
        *error = "plug-in path '" + path + "' is too long";
        return false;
    }
    // Keeps the system from opening an error box, which would hold up the run until someone closed
    // it. The mode belongs to the whole process, so the old one is put back after the load.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Saved at once, before SetErrorMode or another call can change the last error.
    const DWORD loadError = GetLastError();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        *error = "cannot load plug-in '" + path + "': " + SystemMessage(loadError);
        return false;
    }
    plugin->module = module;
    plugin->path = path;
    plugin->getTitle = Export<FilterGetTitleFunction>(module, "FilterGetTitle");
    plugin->proc = Export<FilterProcFunction>(module, "FilterProc");
    plugin->option = Export<FilterOptionFunction>(module, "FilterOption");
    return true;
}

void UnloadPlugin(PluginLibrary *plugin) {
    // Clearing the struct afterwards makes a second call harmless and leaves no function pointers
    // into the unloaded library.
    if (plugin->module != nullptr) FreeLibrary(plugin->module);
    *plugin = PluginLibrary{};
}
