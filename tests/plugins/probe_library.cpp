// A library that says which copy it is: ProbeOrigin returns PROBE_ORIGIN,
// 1 for the copy that belongs beside the library search probe, 2 for the
// copy a test plants in the current folder.
#include <windows.h>

extern "C" __declspec(dllexport) int ProbeOrigin() { return PROBE_ORIGIN; }
