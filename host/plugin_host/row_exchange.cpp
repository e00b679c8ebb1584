#include "host/plugin_host/row_exchange.h"

#include <cstring>

namespace {

struct Exchange {
    RowImage image;
    const RowProgress *progress;
    ExchangeResult result;
};

Exchange *current = nullptr;

// The plug-in asks for whole rows, (row, 0, width - 1); anything outside the
// image, or no buffer, is refused rather than trusted, and counted.
uint8_t *RowSpan(int32_t row, int32_t first, int32_t last, const uint8_t *buffer, size_t *bytes) {
    const RowImage &image = current->image;
    if (buffer == nullptr) {
        ++current->result.missingBuffers;
        return nullptr;
    }
    if (row < 0 || row >= image.height || first < 0 || last < first || last >= image.width) {
        ++current->result.badCalls;
        return nullptr;
    }
    *bytes = static_cast<size_t>(last - first + 1) * 3;
    return image.bgr + (static_cast<size_t>(row) * image.width + first) * 3;
}

int32_t ZK_REV_CALL ReadRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t) {
    size_t bytes = 0;
    uint8_t *span = RowSpan(row, first, last, buffer, &bytes);
    if (span == nullptr) return 0;
    std::memcpy(buffer, span, bytes);
    return 1;
}

int32_t ZK_REV_CALL WriteRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t) {
    size_t bytes = 0;
    uint8_t *span = RowSpan(row, first, last, buffer, &bytes);
    if (span == nullptr) return 0;
    std::memcpy(span, buffer, bytes);
    ++current->result.rowsWritten;
    if (*current->progress) (*current->progress)(current->result.rowsWritten, current->image.height);
    return 1;
}

}  // namespace

ExchangeResult ExchangeRows(FilterProcFunction filterProc, const RowImage &image, const std::string &settingsDir,
                            const RowProgress &progress) {
    Exchange exchange{image, &progress, {}};
    current = &exchange;
    ImageInfo info{image.width, image.height};
    RowProc writer = WriteRow, reader = ReadRow;
    exchange.result.filterResult = filterProc(0, &info, &writer, &reader, settingsDir.c_str());
    current = nullptr;
    return exchange.result;
}
