// filterhost keeps every name in UTF-8 and turns it into UTF-16 only where
// it meets the platform, so names outside the ANSI code page survive from
// the command line to the file functions and back into messages.
#ifndef FILTERHOST_WIDE_TEXT_H
#define FILTERHOST_WIDE_TEXT_H

#include <string>
#include <vector>

std::wstring Widen(const std::string &utf8);
std::string Narrow(const std::wstring &wide);

// The program's arguments as the wide command line holds them, in UTF-8,
// without the program's own name.
std::vector<std::string> CommandLineArguments();

#endif
