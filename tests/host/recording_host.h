// An in-memory host image with row routines that record every call. The
// routines are plain stdcall functions, as a real host's are, so they reach
// the current host through one pointer.
#ifndef ZK_REV_TESTS_RECORDING_HOST_H
#define ZK_REV_TESTS_RECORDING_HOST_H

#include <stdint.h>

#include <functional>
#include <random>
#include <vector>

#include "tests/host/loaded_plugin.h"

struct RowCall {
    bool isRead;
    int32_t row, firstColumn, lastColumn;
    uint8_t *buffer;
    int32_t reserved;
    bool spareBytesZero;  // the spare bytes behind the row, as seen during the call
};

class RecordingHost {
public:
    RecordingHost(int32_t width, int32_t height) : info{width, height} {
        // Images too large to hold are for tests that expect no row call.
        if (width > 0 && height > 0 && int64_t{width} * height <= (int64_t{1} << 26))
            pixels.assign(size_t(3) * width * height, 0);
    }

    void FillRandom(uint32_t seed) {
        std::mt19937 rng(seed);
        for (auto &b : pixels) b = static_cast<uint8_t>(rng());
    }

    uint8_t *Row(int32_t row) { return pixels.data() + size_t(3) * info.width * row; }

    // Runs the plug-in's FilterProc over this image.
    int32_t Run(FilterProcFunction proc, const char *settingsDir) {
        current_ = this;
        RowProc writer = &WriteRow, reader = &ReadRow;
        int32_t result = proc(0, &info, &writer, &reader, settingsDir);
        current_ = nullptr;
        return result;
    }

    ImageInfo info;
    std::vector<uint8_t> pixels;
    std::vector<RowCall> calls;
    // How many bytes of each row the reader copies in (-1: the whole row).
    int32_t readerBytes = -1;

private:
    static int32_t ZK_REV_CALL ReadRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer,
                                       int32_t reserved) {
        return current_->Record(true, row, first, last, buffer, reserved);
    }
    static int32_t ZK_REV_CALL WriteRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer,
                                        int32_t reserved) {
        return current_->Record(false, row, first, last, buffer, reserved);
    }

    int32_t Record(bool isRead, int32_t row, int32_t first, int32_t last, uint8_t *buffer,
                   int32_t reserved) {
        const int32_t rowBytes = info.width > 0 ? 3 * info.width : 0;
        // The buffer holds 3 * width + the spare bytes; a small negative
        // width leaves fewer spare.
        const int32_t spareBytes = 3 * info.width + ZK_REV_ROW_SPARE_BYTES - rowBytes;
        bool spareZero = true;
        for (int32_t i = 0; i < spareBytes; ++i) spareZero = spareZero && buffer[rowBytes + i] == 0;
        calls.push_back(RowCall{isRead, row, first, last, buffer, reserved, spareZero});
        if (row < 0 || row >= info.height || pixels.empty()) return 0;
        uint8_t *image = Row(row);
        if (isRead) {
            const int32_t bytes = readerBytes < 0 ? rowBytes : readerBytes;
            for (int32_t i = 0; i < bytes; ++i) buffer[i] = image[i];
        } else {
            for (int32_t i = 0; i < rowBytes; ++i) image[i] = buffer[i];
        }
        return 12345;  // ignored by the plug-in
    }

    static inline RecordingHost *current_ = nullptr;
};

#endif
