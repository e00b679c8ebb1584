/*
 * Opens the plug-in through OpenPlugin, prints its error if there is one, and returns 3 for an
 * unusable plug-in or 2 for trouble with the settings folder.
 */
#include "host/cli/open_plugin.h"

#include "host/cli/exit_status.h"

int OpenPluginFor(const Arguments &args, NeededExport needed, PluginLibrary *plugin, std::string *settingsForPlugin) {
    std::string error;
    switch (OpenPlugin(args.plugin, needed, args.settingsDir, plugin, settingsForPlugin, &error)) {
        case SessionProblem::None: return kOk;
        case SessionProblem::PluginUnusable: Fail(error); return kPluginUnusable;
        case SessionProblem::SettingsFolder: Fail(error); return kUsage;
    }
    return kPluginUnusable;
}
