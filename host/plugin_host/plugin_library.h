// Finding, checking and loading a plug-in DLL, with a plain word for each
// way it can fail: not found, not a DLL, built for the other bitness, not
// loadable, or lacking an export.
#ifndef FILTERHOST_PLUGIN_LIBRARY_H
#define FILTERHOST_PLUGIN_LIBRARY_H

#include <windows.h>

#include <string>

#include "host/plugin_host/row_exchange.h"

struct PluginLibrary {
    HMODULE module = nullptr;
    FilterGetTitleFunction getTitle = nullptr;
    FilterProcFunction proc = nullptr;
    FilterOptionFunction option = nullptr;
};

// Loads the plug-in at `path` (UTF-8). On failure returns false with one line in
// *error that says what is wrong.
bool LoadPlugin(const std::string &path, PluginLibrary *plugin, std::string *error);
void UnloadPlugin(PluginLibrary *plugin);

// "32-bit" or "64-bit": this program's own bitness.
const char *HostBitness();

#endif
