// A stand-in for the handful of Win32 calls that the plug-in's filter and
// settings code make, so that the same sources build and run natively under
// the sanitizers and the fuzzers. Only what the plug-in needs is here: the
// global-memory calls for the row buffer and the legacy file calls for the
// settings file, with the behaviour the plug-in relies on.
#ifndef ZK_REV_WIN32_STANDIN_H
#define ZK_REV_WIN32_STANDIN_H

#include <stddef.h>

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef unsigned int UINT;
typedef void *HGLOBAL;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef int HFILE;
typedef struct HINSTANCE__ *HINSTANCE;
typedef unsigned long DWORD;

#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

#define OF_READ 0x0000
#define OF_SHARE_DENY_WRITE 0x0020
#define HFILE_ERROR (-1)

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL memory);
HGLOBAL GlobalHandle(LPCVOID address);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

HFILE _lopen(const char *path, int mode);
HFILE _lcreat(const char *path, int attributes);
UINT _lread(HFILE file, LPVOID buffer, UINT bytes);
UINT _lwrite(HFILE file, const char *buffer, UINT bytes);
HFILE _lclose(HFILE file);

// Test hooks of the stand-in: make the next allocations or locks fail, and
// count the blocks and files that are still open so tests can see leaks.
void StandinFailAllocations(int count);
void StandinFailLocks(int count);
int StandinOpenBlocks();
int StandinOpenFiles();

#endif
