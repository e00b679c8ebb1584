// What filterhost says about itself: --help, --version and the usage lines.
#ifndef FILTERHOST_USAGE_TEXT_H
#define FILTERHOST_USAGE_TEXT_H

extern const char kVersion[];
extern const char kUsageText[];
extern const char kHelpText[];

#endif
