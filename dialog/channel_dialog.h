// The options dialog: its message procedure and the centring it uses.
#ifndef ZK_REV_CHANNEL_DIALOG_H
#define ZK_REV_CHANNEL_DIALOG_H

#include "plugin/win32_api.h"

// Binds boxes 100, 101 and 102 to the fields of ChannelSettings: each click
// flips its field. Ends with 1 on OK, 0 on Cancel or the Close command.
// Answers every message with 0, so the default dialog handling always runs.
INT_PTR CALLBACK ChannelDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves the window, size unchanged, to the middle of the primary screen.
void CenterWindow(HWND window);

#endif
