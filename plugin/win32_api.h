// The Win32 calls the plug-in makes. A Windows build takes them from the
// platform; a native build (sanitizers, fuzzers, benchmarks) takes them from
// our own stand-in, which implements just these few on top of POSIX.
#ifndef ZK_REV_WIN32_API_H
#define ZK_REV_WIN32_API_H

#ifdef _WIN32
#include <windows.h>
#else
#include "native/win32_standin.h"
#endif

#endif
