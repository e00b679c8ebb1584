// What filterhost says about itself: --help, --version and the usage lines.
#ifndef FILTERHOST_USAGE_TEXT_H
#define FILTERHOST_USAGE_TEXT_H

#include <string>

extern const char kVersion[];
extern const char kUsageText[];

// The help, with the formats from the format table and this build's
// defaults.
std::string HelpText();

#endif
