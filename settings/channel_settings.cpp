/*
 * Moves the channel record between memory and its file, building the path afresh on each call.
 * Both functions work on the one global record, so a load replaces an earlier choice.
 */
#include "settings/channel_settings.h"

#include "plugin/win32_api.h"
#include "settings/settings_path.h"

ChannelSettingsRecord ChannelSettings;

int32_t LoadSettings(const char *settingsDir) {
    char path[kSettingsPathSize];
    HFILE file = HFILE_ERROR;
    // An unusable path leaves HFILE_ERROR in place, so it shares the defaults branch with a failed
    // open.
    if (BuildSettingsPath(settingsDir, path))
        file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) {
        ChannelSettings.invertRed = 1;
        ChannelSettings.invertGreen = 1;
        ChannelSettings.invertBlue = 1;
        return 1;
    }
    // A short file replaces only the bytes it holds; the rest of the record
    // keeps what it had.
    _lread(file, &ChannelSettings, sizeof ChannelSettings);
    _lclose(file);
    return 1;
}

int32_t SaveSettings(const char *settingsDir) {
    char path[kSettingsPathSize];
    if (!BuildSettingsPath(settingsDir, path)) return 0;
    // Attribute 0 creates a normal file; an existing one is emptied first.
    HFILE file = _lcreat(path, 0);
    if (file == HFILE_ERROR) return 0;
    _lwrite(file, reinterpret_cast<const char *>(&ChannelSettings), sizeof ChannelSettings);
    _lclose(file);
    return 1;
}
