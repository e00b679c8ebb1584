// Plug-ins that misbehave on purpose, one per FAULT_* definition, for
// testing how a host copes: refusing every image (or the second), crashing
// (at once or on the third image), handing back
// only some rows, asking for rows outside the image, passing no row buffer,
// or lacking FilterProc altogether.
#include <windows.h>

#include "plugin/zk_rev.h"

extern "C" int32_t ZK_REV_CALL FilterGetTitle(uintptr_t, char *title, int32_t *a, int32_t *b) {
    const char name[] = "Faulty";
    for (unsigned i = 0; i < sizeof name; ++i) title[i] = name[i];
    *a = 1;
    *b = 10;
    return 1;
}

#ifndef FAULT_NO_FILTER_PROC
extern "C" int32_t ZK_REV_CALL FilterProc(uintptr_t, const ImageInfo *image, RowProc *writeRow, RowProc *readRow,
                                          const char *) {
#if defined(FAULT_REFUSE)
    (void)image, (void)writeRow, (void)readRow;
    return 0;
#elif defined(FAULT_CRASH)
    static uint8_t row[3 * 64];
    (*readRow)(0, 0, image->width - 1 < 63 ? image->width - 1 : 63, row, -1);
    volatile uint8_t *nowhere = nullptr;
    *nowhere = 1;
    (void)writeRow;
    return 1;
#elif defined(FAULT_HALF_ROWS)
    static uint8_t row[3 * 4096];
    if (image->width > 4096) return 0;
    for (int32_t r = 0; r < image->height / 2; ++r) {
        (*readRow)(r, 0, image->width - 1, row, -1);
        (*writeRow)(r, 0, image->width - 1, row, -1);
    }
    return 1;
#elif defined(FAULT_OUT_OF_RANGE)
    static uint8_t row[3 * 4096];
    (*readRow)(image->height, 0, image->width - 1, row, -1);
    (*writeRow)(-1, 0, image->width + 5, row, -1);
    return 1;
#elif defined(FAULT_CRASH_THIRD)
    // Hands the first two images back unchanged, then crashes: a batch's
    // earlier files must still end as they would have.
    static int calls = 0;
    static uint8_t row[3 * 4096];
    if (++calls == 3) {
        volatile uint8_t *nowhere = nullptr;
        *nowhere = 1;
    }
    if (image->width > 4096) return 0;
    for (int32_t r = 0; r < image->height; ++r) {
        (*readRow)(r, 0, image->width - 1, row, -1);
        (*writeRow)(r, 0, image->width - 1, row, -1);
    }
    return 1;
#elif defined(FAULT_REFUSE_SECOND)
    // Hands the first image back unchanged and refuses the next: a file of
    // several frames must fail as a whole.
    static int calls = 0;
    static uint8_t row[3 * 4096];
    if (++calls == 2 || image->width > 4096) return 0;
    for (int32_t r = 0; r < image->height; ++r) {
        (*readRow)(r, 0, image->width - 1, row, -1);
        (*writeRow)(r, 0, image->width - 1, row, -1);
    }
    return 1;
#elif defined(FAULT_NULL_BUFFER)
    for (int32_t r = 0; r < image->height; ++r) {
        (*readRow)(r, 0, image->width - 1, nullptr, -1);
        (*writeRow)(r, 0, image->width - 1, nullptr, -1);
    }
    return 1;
#else
#error "name a fault"
#endif
}
#endif

extern "C" int32_t ZK_REV_CALL FilterOption(HWND, const char *) { return 1; }
