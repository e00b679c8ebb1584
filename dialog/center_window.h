// Centring a window on the primary screen.
#ifndef ZK_REV_CENTER_WINDOW_H
#define ZK_REV_CENTER_WINDOW_H

#include "plugin/win32_api.h"

// Moves the window, size unchanged, to the middle of the whole primary
// screen (not of its owner, nor of the work area), rounding toward zero.
void CenterWindow(HWND window);

#endif
