/*
 * Loads the plug-in, checks for the one export the command needs, then resolves the settings
 * folder. In this order an unusable plug-in is reported before a default settings folder is
 * created.
 */
#include "host/plugin_host/plugin_session.h"

#include "host/plugin_host/settings_folder.h"

SessionProblem OpenPlugin(const std::string &path, NeededExport needed, const std::string &settingsDir,
                          PluginLibrary *plugin, std::string *settingsForPlugin, std::string *error) {
    if (!LoadPlugin(path, plugin, error)) return SessionProblem::PluginUnusable;
    const bool found = needed == NeededExport::FilterProc ? plugin->proc != nullptr : plugin->option != nullptr;
    if (!found) {
        *error = "plug-in '" + path + "' has no " + (needed == NeededExport::FilterProc ? "FilterProc" : "FilterOption") +
                 " export";
        UnloadPlugin(plugin);
        return SessionProblem::PluginUnusable;
    }
    if (!ResolveSettingsFolder(settingsDir, settingsForPlugin, error)) {
        // The library is already loaded here, so it is released and *plugin cleared; the caller
        // has nothing to unload after a problem.
        UnloadPlugin(plugin);
        return SessionProblem::SettingsFolder;
    }
    return SessionProblem::None;
}
