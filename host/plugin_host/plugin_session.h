// What the options and apply commands do before they use a plug-in: load
// it, see that it has the export the command needs, and settle the folder
// for its settings.
#ifndef FILTERHOST_PLUGIN_SESSION_H
#define FILTERHOST_PLUGIN_SESSION_H

#include <string>

#include "host/plugin_host/plugin_library.h"

enum class NeededExport { FilterProc, FilterOption };

// What stood in the way of a session.
enum class SessionProblem { None, PluginUnusable, SettingsFolder };

// Returns SessionProblem::None, or the problem with one line in *error (the
// plug-in is then unloaded).
SessionProblem OpenPlugin(const std::string &path, NeededExport needed, const std::string &settingsDir,
                          PluginLibrary *plugin, std::string *settingsForPlugin, std::string *error);

#endif
