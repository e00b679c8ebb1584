/*
 * Copies prefix and name into the caller's buffer once the prefix length is known to fit.
 */
#include "settings/settings_path.h"

bool BuildSettingsPath(const char *settingsDir, char *path) {
    if (settingsDir == nullptr) return false;
    int length = 0;
    while (settingsDir[length] != '\0') {
        if (length == kMaxSettingsDirLength) return false;
        ++length;
    }
    for (int i = 0; i < length; ++i) path[i] = settingsDir[i];
    // sizeof counts the terminating zero, so 11 bytes follow the prefix.
    for (int i = 0; i < static_cast<int>(sizeof kSettingsFileName); ++i)
        path[length + i] = kSettingsFileName[i];
    return true;
}
