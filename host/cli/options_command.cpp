// options: the plug-in's dialog over a host window of our own.
#include <windows.h>

#include "host/cli/commands.h"
#include "host/cli/exit_status.h"
#include "host/cli/open_plugin.h"

namespace {

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND OpenHostWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"filterhost";
    // A class background may be a system colour index plus one in place of a brush; the one keeps
    // index 0 from reading as no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    // If registration fails, CreateWindowExW finds no class and returns null, which Options
    // reports.
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, L"filterhost", L"filterhost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                           CW_USEDEFAULT, 480, 320, nullptr, nullptr, windowClass.hInstance, nullptr);
}

}  // namespace

int Options(const Arguments &args) {
    if (!args.inputs.empty()) return UsageError("options takes only the plug-in");
    PluginLibrary plugin;
    std::string settings;
    if (const int status = OpenPluginFor(args, NeededExport::FilterOption, &plugin, &settings); status != kOk)
        return status;
    HWND host = OpenHostWindow();
    // A screen width of 0 or less counts as no display, even if a window was created.
    if (host == nullptr || GetSystemMetrics(SM_CXSCREEN) <= 0) {
        Fail("cannot open a window: the options dialog needs a display");
        UnloadPlugin(&plugin);
        return kPluginUnusable;
    }
    // The host window and `settings` must both last through this call; the window goes next, and
    // the library is unloaded last.
    plugin.option(host, settings.c_str());
    DestroyWindow(host);
    UnloadPlugin(&plugin);
    return kOk;
}
