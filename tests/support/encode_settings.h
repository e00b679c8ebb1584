// The settings filterhost writes an output of `format` with: its metadata
// as the fit of that format keeps it, or none with `strip`.
#ifndef ZK_REV_TESTS_ENCODE_SETTINGS_H
#define ZK_REV_TESTS_ENCODE_SETTINGS_H

#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/format_row.h"

inline EncodeSettings EncodeSettingsFor(const ImageFormatRow &format, bool strip = false, int quality = 0) {
    EncodeSettings settings;
    settings.quality = quality;
    settings.metadata = ChooseMetadata(format, strip ? StripBlocks() : KeptBlocks());
    return settings;
}

#endif
