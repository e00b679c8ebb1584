// Opens the plug-in's options dialog for a test outside the process that
// drives it with real X input. Prints the dialog's frame ("dialog X Y W H")
// and the screen centre of each control ("control ID X Y") once the dialog
// is up, then "ready"; and "closed" when
// FilterOption has returned. Gives up, with a failure, when the dialog does
// not appear or does not close in time.
#include <windows.h>

#include <cstdio>
#include <thread>

#include "tests/gui/dialog_driver.h"
#include "tests/dll/loaded_plugin.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: option_probe SETTINGS_DIR\n");
        return 2;
    }
    LoadedPlugin plugin;
    auto filterOption = plugin.Resolve<FilterOptionFunction>("FilterOption");
    std::thread watcher([] {
        HWND dialog = WaitForDialog(20000);
        if (dialog == nullptr) {
            std::printf("no dialog\n");
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        RECT frame;
        GetWindowRect(dialog, &frame);
        std::printf("dialog %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
                    frame.bottom - frame.top);
        for (int id : {100, 101, 102, IDOK, IDCANCEL}) {
            RECT r;
            GetWindowRect(GetDlgItem(dialog, id), &r);
            std::printf("control %d %ld %ld\n", id, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        }
        std::printf("ready\n");
        std::fflush(stdout);
        for (int waited = 0; IsWindow(dialog); waited += 10) {
            if (waited > 30000) {
                std::printf("the dialog did not close\n");
                std::fflush(stdout);
                TerminateProcess(GetCurrentProcess(), 4);
            }
            Sleep(10);
        }
    });
    filterOption(nullptr, argv[1]);
    watcher.join();
    std::printf("closed\n");
    return 0;
}
