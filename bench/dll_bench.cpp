// Times FilterProc of the real DLL over a large image held by an in-memory
// host, against the same host's read and write copies with nothing done
// between them: what the filter adds to the work any host does anyway.
// Usage: dll_bench [SIZE] [REPEATS]   (default 8192 x 8192, best of 5)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/zk_rev.h"

namespace {

// Rows are packed three bytes a pixel with no padding, so column c of row r starts at byte (r *
// width + c) * 3.
struct HostImage {
    int32_t width, height;
    std::vector<uint8_t> pixels;
} image;

// Both columns are inclusive, hence the + 1. Widening row to size_t first keeps offsets right past
// 2 GB: a 30000 x 30000 image takes 2.7 billion bytes, more than an int32_t holds.
int32_t ZK_REV_CALL ReadRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t) {
    std::memcpy(buffer, image.pixels.data() + (size_t(row) * image.width + first) * 3, size_t(last - first + 1) * 3);
    return 1;
}

int32_t ZK_REV_CALL WriteRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t) {
    std::memcpy(image.pixels.data() + (size_t(row) * image.width + first) * 3, buffer, size_t(last - first + 1) * 3);
    return 1;
}

// Seconds from an arbitrary start, so only the difference of two calls means anything.
double Now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return double(t.QuadPart) / double(f.QuadPart);
}

// The host's own work: every row read into a buffer and written back.
void CopiesAlone(RowProc *writer, RowProc *reader, uint8_t *buffer) {
    for (int32_t row = 0; row < image.height; ++row) {
        (*reader)(row, 0, image.width - 1, buffer, -1);
        (*writer)(row, 0, image.width - 1, buffer, -1);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const int32_t size = argc > 1 ? std::atoi(argv[1]) : 8192;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    HMODULE dll = LoadLibraryA("ZK_REV.dll");
    if (dll == nullptr) {
        std::fprintf(stderr, "dll_bench: cannot load ZK_REV.dll\n");
        return 1;
    }
    auto proc = reinterpret_cast<FilterProcFunction>(reinterpret_cast<void *>(GetProcAddress(dll, "FilterProc")));

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // GetTempPathA ends its path with a backslash, so the folder name is appended directly; dir
    // keeps one too, for the file name.
    const std::string dir = std::string(temp) + "zk_rev_bench\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string settingsFile = dir + "zk_rev.dat";

    image.width = image.height = size;
    image.pixels.resize(size_t(size) * size * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 13 + 5);
    std::vector<uint8_t> buffer(size_t(size) * 3 + ZK_REV_ROW_SPARE_BYTES);
    ImageInfo info{size, size};
    RowProc writer = WriteRow, reader = ReadRow;

    // Red, green, blue, in the order of the settings file's three 32-bit fields, which make up the
    // 12 bytes written below.
    const int32_t choices[][3] = {{1, 0, 0}, {0, 1, 1}, {1, 1, 1}};
    std::printf("%-8s %-7s %12s %12s %7s\n", "dll", "choice", "filter ms", "copies ms", "ratio");
    for (const auto &choice : choices) {
        // The handle shares nothing, so it must be closed before the filter can open the file.
        HANDLE f = CreateFileA(settingsFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written;
        WriteFile(f, choice, 12, &written, nullptr);
        CloseHandle(f);
        double bestFilter = 1e30, bestCopies = 1e30;
        // Copies and filter alternate, and the least time of each is kept, as the run least
        // disturbed. The image is not reset: each filter call inverts the chosen channels in
        // place, so the second call restores what the first changed.
        for (int i = 0; i < repeats; ++i) {
            double t0 = Now();
            CopiesAlone(&writer, &reader, buffer.data());
            double t1 = Now();
            proc(0, &info, &writer, &reader, dir.c_str());
            double t2 = Now();
            bestCopies = std::min(bestCopies, t1 - t0);
            bestFilter = std::min(bestFilter, t2 - t1);
        }
        // The three digits fill the header's seven-character column (1 + 1 + 5). A filter time of
        // 30 ms against copies of 20 ms gives the ratio 1.500.
        std::printf("%-8s %d%d%-5d %12.1f %12.1f %7.3f\n", sizeof(void *) == 8 ? "64-bit" : "32-bit", choice[0],
                    choice[1], choice[2], bestFilter * 1e3, bestCopies * 1e3, bestFilter / bestCopies);
    }
    // RemoveDirectoryA removes only an empty folder, so the file goes first.
    DeleteFileA(settingsFile.c_str());
    RemoveDirectoryA(dir.c_str());
    FreeLibrary(dll);
    return 0;
}
