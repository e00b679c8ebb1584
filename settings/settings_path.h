// Builds the settings file's path: the host's directory prefix followed
// directly by "zk_rev.dat", no separator added.
#ifndef ZK_REV_SETTINGS_PATH_H
#define ZK_REV_SETTINGS_PATH_H

// 245 characters of prefix + the 10 of the name + the terminating zero.
constexpr int kSettingsPathSize = 256;
constexpr int kMaxSettingsDirLength = 245;

// Writes the path into path[kSettingsPathSize] and returns true, or returns
// false without building anything when settingsDir is null or longer than
// kMaxSettingsDirLength: such a prefix cannot name the file in the buffer,
// and a cut one would name a different file.
bool BuildSettingsPath(const char *settingsDir, char *path);

#endif
