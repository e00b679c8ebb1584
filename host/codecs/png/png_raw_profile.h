// ImageMagick keeps a profile that PNG has no chunk of its own for (IPTC,
// Photoshop's resources, and in older files EXIF and XMP) in a text chunk
// with the keyword "Raw profile type NAME": a newline, a line that names
// the profile (ImageMagick's "iptc", exiftool's "IPTC profile"), the
// length in eight columns, and the bytes in hex, 72 digits a line. It reads
// them back from there, and so does exiftool.
#ifndef FILTERHOST_PNG_RAW_PROFILE_H
#define FILTERHOST_PNG_RAW_PROFILE_H

#include <stdint.h>

#include <string>
#include <vector>

// "Raw profile type 8bim" for "8bim".
std::string RawProfileKeyword(const std::string &name);

// The NAME of a raw-profile keyword, lower case; false for any other keyword.
bool RawProfileName(const std::string &keyword, std::string *name);

std::string RawProfileText(const std::string &name, const std::vector<uint8_t> &bytes);

// The bytes of a raw profile's text; false when it is not one (a length
// that the hex digits do not fill, a stray character).
bool ParseRawProfile(const std::string &text, std::vector<uint8_t> *bytes);

#endif
