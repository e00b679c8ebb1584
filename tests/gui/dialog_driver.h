// Drives the plug-in's real options dialog from a second thread of the test
// process while the first sits in FilterOption's modal loop. Everything is
// bounded in time: a dialog that never appears or never closes ends the
// process with a failure instead of hanging the run.
#ifndef ZK_REV_TESTS_DIALOG_DRIVER_H
#define ZK_REV_TESTS_DIALOG_DRIVER_H

#include <windows.h>

#include <array>
#include <functional>
#include <string>

// What the driver saw of the dialog when it appeared.
struct DialogSeen {
    bool appeared = false;
    std::string caption;
    RECT frame{};
    std::array<UINT, 3> checks{};  // boxes IDC_RED, IDC_GREEN, IDC_BLUE
    int screenWidth = 0, screenHeight = 0;
};

// Waits up to `timeoutMs` for a top-level dialog captioned "Reverse".
HWND WaitForDialog(DWORD timeoutMs);

// Shows the dialog through `filterOption` and, once it is up, runs
// `actions` on it from another thread; `actions` must end the dialog.
// Returns what was seen; `result` receives FilterOption's result.
DialogSeen RunDialog(const std::function<int32_t()> &filterOption,
                     const std::function<void(HWND)> &actions, int32_t *result);

// Actions, as a user would take them.
void ClickBox(HWND dialog, int id);          // BM_CLICK on a control
void SendCommand(HWND dialog, WPARAM wParam);  // a raw WM_COMMAND
void CloseFromSystemMenu(HWND dialog);       // WM_SYSCOMMAND SC_CLOSE, no WM_CLOSE fallback

bool DisplayAvailable();

#endif
