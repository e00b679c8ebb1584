/*
 * Writes errors to stderr under one prefix; usage errors also yield kUsage.
 */
#include "host/exit_status.h"

#include "host/console_output.h"

void Fail(const std::string &message) { Write(stderr, "filterhost: " + message + "\n"); }

int UsageError(const std::string &message) {
    Fail(message + " (see filterhost --help)");
    return kUsage;
}
