// The platform's own text for an error code, on one line.
#ifndef FILTERHOST_SYSTEM_MESSAGE_H
#define FILTERHOST_SYSTEM_MESSAGE_H

#include <windows.h>

#include <string>

std::string SystemMessage(DWORD code);

#endif
