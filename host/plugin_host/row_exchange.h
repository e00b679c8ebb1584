// The host's side of the row interface: FilterProc pulls the image through
// our read and write routines one row at a time, from a store of rows that
// is either the whole image in memory or rows streamed from a decoder to an
// encoder.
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
    // Reads the store could not serve (its input failed); they were refused.
    int32_t failedReads = 0;
};

// Where the rows come from and go to: 24-bit rows in the plug-in's layout
// (blue, green, red), 3 * width bytes each.
class RowStore {
public:
    virtual ~RowStore() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // The row as the plug-in is to read it, or null when it cannot be had.
    virtual const uint8_t *RowToRead(int32_t row) = 0;
    // The row the plug-in writes into, holding what it held before, or
    // null when it cannot be had; WroteRow follows each write into it.
    virtual uint8_t *RowToWrite(int32_t row) = 0;
    virtual void WroteRow(int32_t row) = 0;
};

// The pixels in memory, top to bottom, without padding: the plug-in works
// on them in place.
class WholeImageRows : public RowStore {
public:
    WholeImageRows(int32_t width, int32_t height, uint8_t *bgr) : width_(width), height_(height), bgr_(bgr) {}
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    const uint8_t *RowToRead(int32_t row) override { return Row(row); }
    uint8_t *RowToWrite(int32_t row) override { return Row(row); }
    void WroteRow(int32_t) override {}

private:
    uint8_t *Row(int32_t row) const { return bgr_ + static_cast<size_t>(row) * width_ * 3; }
    int32_t width_, height_;
    uint8_t *bgr_;
};

// Runs `filterProc` over the store's rows. Only one exchange runs at a time
// (the routines are plain functions and find the store through one pointer).
ExchangeResult ExchangeRows(FilterProcFunction filterProc, RowStore &rows, const std::string &settingsDir,
                            const RowProgress &progress);

#endif
