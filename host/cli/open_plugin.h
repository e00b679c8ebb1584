// Opening the plug-in for a command: the session's problem, if any, said in
// one line and turned into the exit status.
#ifndef FILTERHOST_OPEN_PLUGIN_H
#define FILTERHOST_OPEN_PLUGIN_H

#include <string>

#include "host/cli/arguments.h"
#include "host/plugin_host/plugin_session.h"

// Returns kOk, or the exit status after saying what is wrong.
int OpenPluginFor(const Arguments &args, NeededExport needed, PluginLibrary *plugin, std::string *settingsForPlugin);

#endif
