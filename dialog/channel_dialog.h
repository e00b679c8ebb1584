// The options dialog's message procedure.
#ifndef ZK_REV_CHANNEL_DIALOG_H
#define ZK_REV_CHANNEL_DIALOG_H

#include "plugin/win32_api.h"

// Binds the boxes IDC_RED, IDC_GREEN and IDC_BLUE to the fields of
// ChannelSettings: each click flips its field. Ends with 1 on OK, 0 on
// Cancel or the Close command. Answers every message with 0 ("not
// handled"), so the platform's default dialog handling runs for each as
// well; for WM_INITDIALOG, 0 also means that the platform does not place
// the initial keyboard focus.
INT_PTR CALLBACK ChannelDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
