// The folder where the plug-in keeps its settings: the one named on the
// command line, or filterhost's own in the user's application data.
#ifndef FILTERHOST_SETTINGS_FOLDER_H
#define FILTERHOST_SETTINGS_FOLDER_H

#include <string>

// `named` is empty for the default folder, which is created when missing;
// a named one must exist. On success *forPlugin holds the path as the
// plug-in takes it: in the ANSI code page, ending in the separator. On
// failure returns false with one line in *error.
bool ResolveSettingsFolder(const std::string &named, std::string *forPlugin, std::string *error);

#endif
