// An in-memory host image with row routines that record every call. The
// routines are plain stdcall functions, as a real host's are, so they reach
// the current host through one pointer.
#ifndef ZK_REV_TESTS_RECORDING_HOST_H
#define ZK_REV_TESTS_RECORDING_HOST_H

#include <stdint.h>

#include <functional>
#include <random>
#include <vector>

#include "tests/dll/loaded_plugin.h"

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
        return RunThrough(proc, settingsDir,
                          [](FilterProcFunction p, const ImageInfo *image, RowProc *writer, RowProc *reader,
                             const char *dir) { return p(0, image, writer, reader, dir); });
    }

    // The same, with `call(proc, &info, &writer, &reader, settingsDir)`
    // making the call itself, for tests that control how it is made. The
    // host's pixels keep the size that `info` gives when the call begins.
    template <typename Call>
    int32_t RunThrough(FilterProcFunction proc, const char *settingsDir, Call call) {
        current_ = this;
        geometry_ = info;
        RowProc writer = &WriteRow, reader = &ReadRow;
        int32_t result = call(proc, &info, &writer, &reader, settingsDir);
        current_ = nullptr;
        return result;
    }

    ImageInfo info;
    std::vector<uint8_t> pixels;
    std::vector<RowCall> calls;
    // How many bytes of each row the reader copies in (-1: the whole row).
    int32_t readerBytes = -1;
    // Runs at the start of every read, before the row is copied in.
    std::function<void(int32_t row)> beforeRead;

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
        if (isRead && beforeRead) beforeRead(row);
        const int32_t width = geometry_.width, height = geometry_.height;
        const int32_t rowBytes = width > 0 ? 3 * width : 0;
        // The buffer holds 3 * width + the spare bytes; a small negative
        // width leaves fewer spare.
        const int32_t spareBytes = 3 * width + ZK_REV_ROW_SPARE_BYTES - rowBytes;
        bool spareZero = true;
        for (int32_t i = 0; i < spareBytes; ++i) spareZero = spareZero && buffer[rowBytes + i] == 0;
        calls.push_back(RowCall{isRead, row, first, last, buffer, reserved, spareZero});
        if (row < 0 || row >= height || pixels.empty()) return 0;
        uint8_t *image = pixels.data() + size_t(rowBytes) * row;
        if (isRead) {
            const int32_t bytes = readerBytes < 0 ? rowBytes : readerBytes;
            for (int32_t i = 0; i < bytes; ++i) buffer[i] = image[i];
        } else {
            for (int32_t i = 0; i < rowBytes; ++i) image[i] = buffer[i];
        }
        return 12345;  // ignored by the plug-in
    }

    ImageInfo geometry_{};
    static inline RecordingHost *current_ = nullptr;
};

#endif
