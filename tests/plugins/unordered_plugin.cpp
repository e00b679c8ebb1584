// Plug-ins that invert all three channels, as Reverse does by default, but
// ask for rows in another order than one pass from the top, as some
// plug-ins of this interface do: TWO_PASSES reads every row once to look at
// the image, then again to filter it; BACKWARDS goes from the last row up;
// LOOK_BACK filters from the top and, at the end, reads the first row again
// and refuses the image unless it reads back as written.
// A host must give each the right rows, so the result is Reverse's.
#include <windows.h>

#include "plugin/zk_rev.h"

namespace {

constexpr int32_t kMostWidth = 1 << 16;
uint8_t row[3 * kMostWidth];

#if defined(ORDER_TWO_PASSES) || defined(ORDER_LOOK_BACK)
uint8_t kept[3 * kMostWidth];  // a row read before, to compare with

bool Same(const uint8_t *a, const uint8_t *b, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i)
        if (a[i] != b[i]) return false;
    return true;
}
#endif

// Reads row `r`, inverts it and writes it back; false when the host fails.
bool InvertRow(int32_t r, const ImageInfo *image, RowProc *writeRow, RowProc *readRow) {
    const int32_t last = image->width - 1;
    if ((*readRow)(r, 0, last, row, -1) != 1) return false;
    for (int32_t i = 0; i < 3 * image->width; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
    return (*writeRow)(r, 0, last, row, -1) == 1;
}

}  // namespace

extern "C" int32_t ZK_REV_CALL FilterGetTitle(uintptr_t, char *title, int32_t *a, int32_t *b) {
    const char name[] = "Unordered";
    for (unsigned i = 0; i < sizeof name; ++i) title[i] = name[i];
    *a = 1;
    *b = 10;
    return 1;
}

extern "C" int32_t ZK_REV_CALL FilterProc(uintptr_t, const ImageInfo *image, RowProc *writeRow, RowProc *readRow,
                                          const char *) {
    if (image->width <= 0 || image->width > kMostWidth) return 0;
#if defined(ORDER_TWO_PASSES)
    // The first pass reads each row twice over and refuses the image if the
    // second read differs, so a host that hands out a row only once fails.
    for (int32_t r = 0; r < image->height; ++r) {
        if ((*readRow)(r, 0, image->width - 1, row, -1) != 1) return 0;
        if ((*readRow)(r, 0, image->width - 1, kept, -1) != 1) return 0;
        if (!Same(row, kept, 3 * image->width)) return 0;
    }
    for (int32_t r = 0; r < image->height; ++r)
        if (!InvertRow(r, image, writeRow, readRow)) return 0;
#elif defined(ORDER_BACKWARDS)
    for (int32_t r = image->height - 1; r >= 0; --r)
        if (!InvertRow(r, image, writeRow, readRow)) return 0;
#elif defined(ORDER_LOOK_BACK)
    for (int32_t r = 0; r < image->height; ++r) {
        if (!InvertRow(r, image, writeRow, readRow)) return 0;
        if (r == 0)
            for (int32_t i = 0; i < 3 * image->width; ++i) kept[i] = row[i];
    }
    if ((*readRow)(0, 0, image->width - 1, row, -1) != 1) return 0;
    if (!Same(row, kept, 3 * image->width)) return 0;
#else
#error "name an order"
#endif
    return 1;
}

extern "C" int32_t ZK_REV_CALL FilterOption(HWND, const char *) { return 1; }
