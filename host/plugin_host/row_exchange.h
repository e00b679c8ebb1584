// The host's side of the row interface: FilterProc pulls the image through
// our read and write routines one row at a time.
#ifndef FILTERHOST_ROW_EXCHANGE_H
#define FILTERHOST_ROW_EXCHANGE_H

#include <functional>
#include <string>

#include "plugin/zk_rev.h"

// Called after each row has been written back, with the rows done so far.
using RowProgress = std::function<void(int32_t rowsDone, int32_t height)>;

struct ExchangeResult {
    int32_t filterResult = 0;
    int32_t rowsWritten = 0;
    // Calls that named a row or columns outside the image; they were ignored.
    int32_t badCalls = 0;
    // Calls that passed no row buffer; they were ignored.
    int32_t missingBuffers = 0;
};

// The pixels the plug-in works on: 24-bit rows in its layout (blue, green,
// red), top to bottom, without padding.
struct RowImage {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t *bgr = nullptr;
};

// Runs `filterProc` over `image` in place. Only one exchange runs at a time
// (the routines are plain functions and find the image through one pointer).
ExchangeResult ExchangeRows(FilterProcFunction filterProc, const RowImage &image, const std::string &settingsDir,
                            const RowProgress &progress);

#endif
