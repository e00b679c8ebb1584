#include "tests/gui/dialog_driver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "dialog/dialog_ids.h"

namespace {

constexpr DWORD kAppearTimeoutMs = 15000;
constexpr DWORD kCloseTimeoutMs = 15000;
constexpr UINT kDriverGaveUp = 97;

bool WaitUntilGone(HWND dialog, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (IsWindow(dialog)) {
        if (GetTickCount64() > deadline) return false;
        Sleep(10);
    }
    return true;
}

}  // namespace

bool DisplayAvailable() {
    const char *display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

HWND WaitForDialog(DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        HWND dialog = FindWindowA("#32770", "Reverse");
        if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
        if (GetTickCount64() > deadline) return nullptr;
        Sleep(10);
    }
}

DialogSeen RunDialog(const std::function<int32_t()> &filterOption,
                     const std::function<void(HWND)> &actions, int32_t *result) {
    DialogSeen seen;
    std::atomic<bool> optionReturned{false};
    std::thread driver([&] {
        HWND dialog = nullptr;
        const ULONGLONG deadline = GetTickCount64() + kAppearTimeoutMs;
        while (dialog == nullptr && !optionReturned && GetTickCount64() < deadline) dialog = WaitForDialog(50);
        if (dialog == nullptr) return;  // FilterOption returned, or the dialog never came
        seen.appeared = true;
        char caption[64] = {};
        GetWindowTextA(dialog, caption, sizeof caption);
        seen.caption = caption;
        GetWindowRect(dialog, &seen.frame);
        seen.screenWidth = GetSystemMetrics(SM_CXSCREEN);
        seen.screenHeight = GetSystemMetrics(SM_CYSCREEN);
        const int boxes[] = {IDC_RED, IDC_GREEN, IDC_BLUE};
        for (int i = 0; i < 3; ++i) seen.checks[i] = IsDlgButtonChecked(dialog, boxes[i]);
        actions(dialog);
        if (!WaitUntilGone(dialog, kCloseTimeoutMs)) {
            std::fprintf(stderr, "the dialog did not close; giving up\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), kDriverGaveUp);
        }
    });
    *result = filterOption();
    optionReturned = true;
    driver.join();
    return seen;
}

void ClickBox(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void SendCommand(HWND dialog, WPARAM wParam) { SendMessageA(dialog, WM_COMMAND, wParam, 0); }

// Left alone, the platform's default handling turns an unanswered SC_CLOSE
// into WM_CLOSE and that into a press of Cancel, which would end the dialog
// even if the dialog procedure ignored SC_CLOSE. The window procedure is
// therefore wrapped to swallow WM_CLOSE: only the dialog procedure's own
// answer to SC_CLOSE can then end the dialog, and that is what is tested.
namespace {
WNDPROC originalDialogWindowProc = nullptr;

LRESULT CALLBACK WithoutCloseFallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) return 0;
    return CallWindowProcA(originalDialogWindowProc, window, message, wParam, lParam);
}
}  // namespace

void CloseFromSystemMenu(HWND dialog) {
    originalDialogWindowProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WithoutCloseFallback)));
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}
