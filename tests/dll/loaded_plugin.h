// Loads ZK_REV.dll the way a host does, with LoadLibrary, and resolves its
// exports by name. Each LoadedPlugin is a fresh load when no other one is
// alive, so the module's state starts from zero.
//
// In a native build the plug-in's code is linked in; a LoadedPlugin then
// stands for a fresh load by putting the module's state back to zero.
#ifndef ZK_REV_TESTS_LOADED_PLUGIN_H
#define ZK_REV_TESTS_LOADED_PLUGIN_H

#include "plugin/zk_rev.h"

#ifndef _WIN32

#include "settings/channel_settings.h"

class LoadedPlugin {
public:
    LoadedPlugin() { ChannelSettings = ChannelSettingsRecord{}; }
    FilterGetTitleFunction getTitle = &FilterGetTitle;
    FilterProcFunction proc = &FilterProc;
};

#else

#include <windows.h>

#include <stdexcept>
#include <string>

using EntryPointFn = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);

class LoadedPlugin {
public:
    explicit LoadedPlugin(const char *file = "ZK_REV.dll") : module_(LoadLibraryA(file)) {
        if (module_ == nullptr)
            throw std::runtime_error(std::string("cannot load ") + file + ", error " +
                                     std::to_string(GetLastError()));
        getTitle = Resolve<FilterGetTitleFunction>("FilterGetTitle");
        proc = Resolve<FilterProcFunction>("FilterProc");
    }
    ~LoadedPlugin() { FreeLibrary(module_); }
    LoadedPlugin(const LoadedPlugin &) = delete;
    LoadedPlugin &operator=(const LoadedPlugin &) = delete;

    HMODULE module() const { return module_; }

    template <typename Fn>
    Fn Resolve(const char *name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }
    FARPROC ByOrdinal(WORD ordinal) const { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }

    FilterGetTitleFunction getTitle;
    FilterProcFunction proc;

private:
    HMODULE module_;
};

#endif  // _WIN32

#endif
