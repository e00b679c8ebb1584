// The channel choice and the 12-byte file "zk_rev.dat" that keeps it.
#ifndef ZK_REV_CHANNEL_SETTINGS_H
#define ZK_REV_CHANNEL_SETTINGS_H

#include <stdint.h>

// Which channels the filter inverts; non-zero means invert. The file holds
// exactly these 12 bytes as they lie in memory (little-endian), so the field
// order and sizes are the file format.
struct ChannelSettingsRecord {
    int32_t invertRed;
    int32_t invertGreen;
    int32_t invertBlue;
};
static_assert(sizeof(ChannelSettingsRecord) == 12, "the settings file is 12 bytes");

// The one record of the module: all zero at load, then whatever the last
// load or the dialog left in it.
extern ChannelSettingsRecord ChannelSettings;

// Reads up to 12 bytes of settingsDir + "zk_rev.dat" over ChannelSettings.
// Without a readable file (or with a settingsDir too long to name one) all
// three channels are switched on and nothing is created. Always returns 1.
int32_t LoadSettings(const char *settingsDir);

// Creates or truncates settingsDir + "zk_rev.dat" and writes the 12 bytes of
// ChannelSettings. Returns 1 when the file was created, 0 otherwise.
int32_t SaveSettings(const char *settingsDir);

#endif
