#include "dialog/channel_dialog.h"

#include "dialog/center_window.h"
#include "dialog/dialog_ids.h"
#include "settings/channel_settings.h"

namespace {

int32_t *FieldOfBox(int id) {
    switch (id) {
        case IDC_RED: return &ChannelSettings.invertRed;
        case IDC_GREEN: return &ChannelSettings.invertGreen;
        case IDC_BLUE: return &ChannelSettings.invertBlue;
        default: return nullptr;
    }
}

// Any non-zero field counts as on for the filter, so it shows ticked.
UINT CheckStateOf(int32_t field) { return field != 0 ? BST_CHECKED : BST_UNCHECKED; }

void OnInitDialog(HWND dialog) {
    CenterWindow(dialog);
    CheckDlgButton(dialog, IDC_RED, CheckStateOf(ChannelSettings.invertRed));
    CheckDlgButton(dialog, IDC_GREEN, CheckStateOf(ChannelSettings.invertGreen));
    CheckDlgButton(dialog, IDC_BLUE, CheckStateOf(ChannelSettings.invertBlue));
}

// The boxes are never read back: each automatic box flips its own tick
// while its field is flipped here.
void OnCommand(HWND dialog, int id) {
    if (id == IDOK) {
        EndDialog(dialog, IDOK);
    } else if (id == IDCANCEL) {
        EndDialog(dialog, 0);
    } else if (int32_t *field = FieldOfBox(id)) {
        *field = *field == 0 ? 1 : 0;
    }
}

}  // namespace

INT_PTR CALLBACK ChannelDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog(dialog);
            break;
        case WM_COMMAND:
            OnCommand(dialog, LOWORD(wParam));
            break;
        case WM_SYSCOMMAND:
            if (LOWORD(wParam) == SC_CLOSE) EndDialog(dialog, 0);
            break;
    }
    return 0;
}
