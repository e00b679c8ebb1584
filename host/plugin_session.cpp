/*
 * Loads a plug-in, checks for the one export the caller needs, then resolves its settings folder,
 * turning the first failure into an exit status.
 */
#include "host/plugin_session.h"

#include "host/exit_status.h"
#include "host/settings_folder.h"

int OpenPlugin(const std::string &path, NeededExport needed, const std::string &settingsDir, PluginLibrary *plugin,
               std::string *settingsForPlugin) {
    std::string error;
    if (!LoadPlugin(path, plugin, &error)) {
        Fail(error);
        return kPluginUnusable;
    }
    const bool found = needed == NeededExport::FilterProc ? plugin->proc != nullptr : plugin->option != nullptr;
    if (!found) {
        Fail("plug-in '" + path + "' has no " + (needed == NeededExport::FilterProc ? "FilterProc" : "FilterOption") +
             " export");
        UnloadPlugin(plugin);
        return kPluginUnusable;
    }
    if (!ResolveSettingsFolder(settingsDir, settingsForPlugin, &error)) {
        Fail(error);
        // From a successful load on, each failure path unloads before returning; on kOk the
        // plug-in stays loaded for the caller.
        UnloadPlugin(plugin);
        return kUsage;
    }
    return kOk;
}
