// The HEVC encoder: libheif's x265 back end, built as a plug-in DLL of its
// own because x265 is GPL-licensed, and shipped apart from filterhost.
// It is looked for in one place only, heif-plugins\heif-x265.dll in the
// folder of the running program itself (never the current folder, never
// PATH, never libheif's LIBHEIF_PLUGIN_PATH), loaded once, under the
// search rules filterhost's own plug-ins load with: the DLL's own imports
// (libheif.dll) come from its folder, the program's and System32. Its
// exported plugin_info is checked to be libheif's first plug-in record of
// an HEVC encoder before it is registered with libheif; it then stays
// loaded for the life of the process.
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include "host/codecs/heif/heif_format.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

#ifndef ZK_REV_HEVC_ENCODER_PACKAGE
#define ZK_REV_HEVC_ENCODER_PACKAGE "the HEVC encoder package"
#endif

namespace {

#ifdef _WIN32
bool Register(HMODULE module) {
    const auto *info = reinterpret_cast<const heif_plugin_info *>(GetProcAddress(module, "plugin_info"));
    if (info == nullptr || info->version != 1 || info->type != heif_plugin_type_encoder || info->plugin == nullptr)
        return false;
    const auto *plugin = static_cast<const heif_encoder_plugin *>(info->plugin);
    return plugin->compression_format == heif_compression_HEVC &&
           heif_register_encoder_plugin(plugin).code == heif_error_Ok;
}

bool LoadHevcEncoder() {
    constexpr DWORD kLongest = 32768;
    std::wstring path(kLongest, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], kLongest);
    if (n == 0 || n >= kLongest) return false;
    path.resize(n);
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    path.resize(slash + 1);
    path += L"heif-plugins\\heif-x265.dll";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    SetErrorMode(previousMode);
    if (module == nullptr) return false;
    if (Register(module)) return true;
    FreeLibrary(module);
    return false;
}
#else
// The native build has no HEVC encoder.
bool LoadHevcEncoder() { return false; }
#endif

}  // namespace

const char *HevcEncoderMissing() {
    static const bool loaded = LoadHevcEncoder();
    return loaded ? nullptr : "the HEVC encoder (" ZK_REV_HEVC_ENCODER_PACKAGE ", unpacked into filterhost's folder)";
}
