// Builds the settings file's path: the host's directory prefix followed
// directly by "zk_rev.dat", no separator added.
#ifndef ZK_REV_SETTINGS_PATH_H
#define ZK_REV_SETTINGS_PATH_H

#include "plugin/zk_rev.h"

constexpr char kSettingsFileName[] = "zk_rev.dat";
constexpr int kMaxSettingsDirLength = ZK_REV_MAX_SETTINGS_DIR_LENGTH;
// The longest prefix, the name and the terminating zero: 256 bytes.
constexpr int kSettingsPathSize = kMaxSettingsDirLength + static_cast<int>(sizeof kSettingsFileName);

// Writes the path into path[kSettingsPathSize] and returns true, or returns
// false without building anything when settingsDir is null or longer than
// kMaxSettingsDirLength: such a prefix cannot name the file in the buffer,
// and a cut one would name a different file.
bool BuildSettingsPath(const char *settingsDir, char *path);

#endif
