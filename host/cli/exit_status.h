// What filterhost's exit status means, and its one-line messages.
#ifndef FILTERHOST_EXIT_STATUS_H
#define FILTERHOST_EXIT_STATUS_H

#include <string>

enum ExitStatus { kOk = 0, kSomeFileFailed = 1, kUsage = 2, kPluginUnusable = 3 };

// "filterhost: MESSAGE" on standard error.
void Fail(const std::string &message);

// Says what is wrong with the command line and returns kUsage.
int UsageError(const std::string &message);

#endif
