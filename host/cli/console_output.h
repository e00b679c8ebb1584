// Text for the user, in UTF-8 inside the program. A console gets it through
// the wide console call, so names outside the console's code page show as
// they are; a pipe or a file gets the UTF-8 bytes.
#ifndef FILTERHOST_CONSOLE_OUTPUT_H
#define FILTERHOST_CONSOLE_OUTPUT_H

#include <cstdio>
#include <string>

void Write(std::FILE *stream, const std::string &utf8);

bool StderrIsTerminal();

#endif
