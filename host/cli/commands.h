// filterhost's commands; each returns the exit status.
#ifndef FILTERHOST_COMMANDS_H
#define FILTERHOST_COMMANDS_H

#include "host/cli/arguments.h"

int Info(const Arguments &args);
int Options(const Arguments &args);
int Apply(const Arguments &args);
int Formats(const Arguments &args);

#endif
