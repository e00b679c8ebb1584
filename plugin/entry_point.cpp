// The module entry point. The library has no C runtime, so this is the
// function the loader calls directly. It only records the instance handle:
// nothing else may run under the loader lock, and nothing needs to.
#include "plugin/module_instance.h"

HINSTANCE moduleInstance;

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE instance, DWORD, LPVOID) {
    moduleInstance = instance;
    return TRUE;
}
