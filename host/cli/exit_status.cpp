/*
 * Gives messages on standard error their common prefix and pairs usage errors with status 2.
 */
#include "host/cli/exit_status.h"

#include "host/cli/console_output.h"

void Fail(const std::string &message) { Write(stderr, "filterhost: " + message + "\n"); }

int UsageError(const std::string &message) {
    Fail(message + " (see filterhost --help)");
    return kUsage;
}
