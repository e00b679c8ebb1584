// A plug-in that reports where the loader found its libraries, for testing
// that a host never takes one from the current folder. It imports
// ProbeOrigin from probe_neighbour.dll by bare name (the good copy lies
// beside it, a planted copy in the current folder); built against
// probe_stray.dll instead, it is a plug-in whose import has only a planted
// copy, which a host must fail to load. FilterProc asks for
// probe_stray.dll by bare name, which exists only in the current folder and
// so must not be found. Then, as a control, it loads probe_stray.dll by the
// current folder's full path, which must work and be the planted copy.
//
// FilterProc hands the image back unchanged, writes
// "neighbour N stray N control N\n" to "probe.log" in the settings directory
// (each N the ProbeOrigin of the copy loaded, 0 for none), and refuses the
// image when either bare name found anything but the good copy.
#include <windows.h>

#include "plugin/zk_rev.h"

extern "C" __declspec(dllimport) int ProbeOrigin();

namespace {

// The ProbeOrigin of the library `name`, or 0 when it does not load. The
// library is freed again, so that a later load by another path is not
// answered with this module.
int OriginOf(const char *name) {
    HMODULE module = LoadLibraryA(name);
    if (module == nullptr) return 0;
    using OriginFunction = int (*)();
    const auto origin = reinterpret_cast<OriginFunction>(reinterpret_cast<void *>(GetProcAddress(module, "ProbeOrigin")));
    const int result = origin != nullptr ? origin() : -1;
    FreeLibrary(module);
    return result;
}

void Record(const char *settingsDir, int neighbour, int stray, int control) {
    char path[MAX_PATH];
    int n = 0;
    while (settingsDir[n] != '\0' && n < MAX_PATH - 10) {
        path[n] = settingsDir[n];
        ++n;
    }
    const char name[] = "probe.log";
    for (unsigned i = 0; i < sizeof name; ++i) path[n + i] = name[i];
    char line[64];
    const int length = wsprintfA(line, "neighbour %d stray %d control %d\n", neighbour, stray, control);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

extern "C" int32_t ZK_REV_CALL FilterGetTitle(uintptr_t, char *title, int32_t *a, int32_t *b) {
    const char name[] = "Probe";
    for (unsigned i = 0; i < sizeof name; ++i) title[i] = name[i];
    *a = 1;
    *b = 10;
    return 1;
}

extern "C" int32_t ZK_REV_CALL FilterProc(uintptr_t, const ImageInfo *image, RowProc *writeRow, RowProc *readRow,
                                          const char *settingsDir) {
    static uint8_t row[3 * 4096];
    if (image->width > 4096) return 0;
    for (int32_t r = 0; r < image->height; ++r) {
        (*readRow)(r, 0, image->width - 1, row, -1);
        (*writeRow)(r, 0, image->width - 1, row, -1);
    }
    const int neighbour = ProbeOrigin();
    const int stray = OriginOf("probe_stray.dll");
    // A full path: with the default directories set, even ".\\name" is
    // looked for along the search path rather than in the current folder.
    char planted[MAX_PATH + 20];
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, planted);
    if (n == 0 || n >= MAX_PATH) return 0;
    const char name[] = "\\probe_stray.dll";
    for (unsigned i = 0; i < sizeof name; ++i) planted[n + i] = name[i];
    const int control = OriginOf(planted);
    Record(settingsDir, neighbour, stray, control);
    return neighbour == 1 && stray == 0;
}

extern "C" int32_t ZK_REV_CALL FilterOption(HWND, const char *) { return 1; }
