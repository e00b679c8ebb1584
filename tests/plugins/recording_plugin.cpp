// A plug-in that hands every image back unchanged and appends one line per
// FilterProc call to "calls.log" in the settings directory: the image's
// width and height, the calling thread, and "overlap" when another call was
// still running. A host's tests read it to see which thread called, in what
// order, and whether calls ever ran at once.
#include <windows.h>

#include "plugin/zk_rev.h"

namespace {

volatile LONG callsRunning = 0;

// Appends "W H THREAD[ overlap]\n" without the C runtime.
void Record(const char *settingsDir, int32_t width, int32_t height, bool overlap) {
    char path[MAX_PATH];
    int n = 0;
    while (settingsDir[n] != '\0' && n < MAX_PATH - 10) {
        path[n] = settingsDir[n];
        ++n;
    }
    const char name[] = "calls.log";
    for (unsigned i = 0; i < sizeof name; ++i) path[n + i] = name[i];
    char line[64];
    const int length = wsprintfA(line, "%d %d %lu%s\n", width, height, GetCurrentThreadId(), overlap ? " overlap" : "");
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

extern "C" int32_t ZK_REV_CALL FilterGetTitle(uintptr_t, char *title, int32_t *a, int32_t *b) {
    const char name[] = "Record";
    for (unsigned i = 0; i < sizeof name; ++i) title[i] = name[i];
    *a = 1;
    *b = 10;
    return 1;
}

extern "C" int32_t ZK_REV_CALL FilterProc(uintptr_t, const ImageInfo *image, RowProc *writeRow, RowProc *readRow,
                                          const char *settingsDir) {
    const bool overlap = InterlockedIncrement(&callsRunning) > 1;
    static uint8_t row[3 * 4096];
    if (image->width <= 4096) {
        for (int32_t r = 0; r < image->height; ++r) {
            (*readRow)(r, 0, image->width - 1, row, -1);
            Sleep(0);  // give another caller, if there is one, the chance to overlap
            (*writeRow)(r, 0, image->width - 1, row, -1);
        }
    }
    Record(settingsDir, image->width, image->height, overlap);
    InterlockedDecrement(&callsRunning);
    return image->width <= 4096;
}

extern "C" int32_t ZK_REV_CALL FilterOption(HWND, const char *) { return 1; }
