/*
 * Runs one filterProc call and serves the row requests it makes. ExchangeRows keeps the state in a
 * local Exchange and points current at it; ReadRow and WriteRow receive no context of their own,
 * so they reach the store, the progress callback and the counters through that pointer and work
 * only while the call lasts. Both go through CheckSpan before they touch a row, and return 1 when
 * served or 0 when refused.
 */
#include "host/plugin_host/row_exchange.h"

#include <cstring>

namespace {

struct Exchange {
    RowStore *rows;
    const RowProgress *progress;
    ExchangeResult result;
};

Exchange *current = nullptr;

// The plug-in asks for whole rows, (row, 0, width - 1); anything outside the
// image, or no buffer, is refused rather than trusted, and counted. On
// success *offset and *bytes give the columns' place in the row.
bool CheckSpan(int32_t row, int32_t first, int32_t last, const uint8_t *buffer, size_t *offset, size_t *bytes) {
    const RowStore &rows = *current->rows;
    if (buffer == nullptr) {
        ++current->result.missingBuffers;
        return false;
    }
    // Both column ends are inclusive, at 3 bytes a pixel: first 2 and last 4 give offset 6 and 9
    // bytes. Refusing last < first keeps the length positive.
    if (row < 0 || row >= rows.height() || first < 0 || last < first || last >= rows.width()) {
        ++current->result.badCalls;
        return false;
    }
    *offset = static_cast<size_t>(first) * 3;
    *bytes = static_cast<size_t>(last - first + 1) * 3;
    return true;
}

int32_t ZK_REV_CALL ReadRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t) {
    size_t offset = 0, bytes = 0;
    if (!CheckSpan(row, first, last, buffer, &offset, &bytes)) return 0;
    const uint8_t *source = current->rows->RowToRead(row);
    if (source == nullptr) {
        ++current->result.failedReads;
        return 0;
    }
    std::memcpy(buffer, source + offset, bytes);
    return 1;
}

int32_t ZK_REV_CALL WriteRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t) {
    size_t offset = 0, bytes = 0;
    if (!CheckSpan(row, first, last, buffer, &offset, &bytes)) return 0;
    uint8_t *target = current->rows->RowToWrite(row);
    if (target == nullptr) return 0;
    std::memcpy(target + offset, buffer, bytes);
    // The store is told only after the copy, when the row holds the new pixels.
    current->rows->WroteRow(row);
    // Counts served write calls, so a row sent in two parts adds 2.
    ++current->result.rowsWritten;
    // An empty std::function would throw if called, so progress is optional.
    if (*current->progress) (*current->progress)(current->result.rowsWritten, current->rows->height());
    return 1;
}

}  // namespace

ExchangeResult ExchangeRows(FilterProcFunction filterProc, RowStore &rows, const std::string &settingsDir,
                            const RowProgress &progress) {
    Exchange exchange{&rows, &progress, {}};
    current = &exchange;
    ImageInfo info{rows.width(), rows.height()};
    RowProc writer = WriteRow, reader = ReadRow;
    exchange.result.filterResult = filterProc(0, &info, &writer, &reader, settingsDir.c_str());
    current = nullptr;
    return exchange.result;
}
