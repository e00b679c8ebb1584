// FilterProc with arbitrary width, height and settings, and a host whose row
// routines check every call: rows in order, each read before it is written,
// the columns, the same buffer throughout with at least 3 * width + the
// spare bytes (AddressSanitizer sees any byte beyond), those untouched,
// and the result against the straightforward loop.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tests/support/temp_dir.h"
#include "native/win32_standin.h"
#include "plugin/zk_rev.h"
#include "tests/support/reference_inversion.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Host {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels, expected;
    int32_t nextRow = 0;
    bool expectWrite = false;
    uint8_t *buffer = nullptr;
    int32_t readerBytes = 0;  // how much of each row the reader fills
} host;

int64_t RowBytes() { return host.width > 0 ? 3 * int64_t{host.width} : 0; }

void CheckCall(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t reserved) {
    Check(row == host.nextRow && row < host.height);
    Check(first == 0 && last == host.width - 1 && reserved == -1);
    Check(host.buffer == nullptr || host.buffer == buffer);
    host.buffer = buffer;
    // The spare bytes: 3 * width + ZK_REV_ROW_SPARE_BYTES in all, the rest
    // never touched.
    const int64_t spare = 3 * int64_t{host.width} + ZK_REV_ROW_SPARE_BYTES - RowBytes();
    for (int64_t i = 0; i < spare; ++i) Check(buffer[RowBytes() + i] == 0);
}

int32_t ReadRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t reserved) {
    CheckCall(row, first, last, buffer, reserved);
    Check(!host.expectWrite);
    host.expectWrite = true;
    if (!host.pixels.empty()) std::memcpy(buffer, host.pixels.data() + row * RowBytes(), host.readerBytes);
    return 0;
}

int32_t WriteRow(int32_t row, int32_t first, int32_t last, uint8_t *buffer, int32_t reserved) {
    CheckCall(row, first, last, buffer, reserved);
    Check(host.expectWrite);
    host.expectWrite = false;
    if (!host.pixels.empty())
        Check(std::memcmp(buffer, host.expected.data() + row * RowBytes(), RowBytes()) == 0);
    ++host.nextRow;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t shape = in.Take<uint8_t>();
    int32_t width = in.Take<int16_t>();
    int32_t height = in.Take<int8_t>();
    if (shape & 1) width = static_cast<int32_t>(in.Take<uint32_t>());  // any width, huge ones too
    const int32_t red = in.Take<int32_t>(), green = in.Take<int32_t>(), blue = in.Take<int32_t>();
    const bool haveFile = shape & 2;
    {
        const std::string file = ProcessTempPrefix() + "zk_rev.dat";
        if (haveFile) {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            const int32_t record[3] = {red, green, blue};
            out.write(reinterpret_cast<const char *>(record), sizeof record);
        } else {
            std::filesystem::remove(file);
        }
    }
    host = Host{};
    host.width = width;
    host.height = height;
    const int64_t bufferBytes = 3 * int64_t{width} + ZK_REV_ROW_SPARE_BYTES;
    const bool refused = bufferBytes < 0 || bufferBytes > INT32_MAX;
    // Rows big enough to hold only for widths a test can afford.
    const bool holdImage = !refused && width > 0 && height > 0 && int64_t{width} * height <= 1 << 16;
    if (!refused && !holdImage && (width > 1 << 14 || height > 64)) return 0;  // too slow to run
    if (holdImage) {
        host.pixels.resize(size_t(RowBytes()) * height);
        for (size_t i = 0; i < host.pixels.size(); ++i)
            host.pixels[i] = in.restSize() ? in.rest()[i % in.restSize()] : uint8_t(i);
        host.readerBytes = static_cast<int32_t>(shape & 4 ? RowBytes() / 2 : RowBytes());
        // What each row holds when written: the reader's bytes over what the
        // buffer held before (zero, then the previous row), inverted.
        const ChannelChoice choice = haveFile ? ChannelChoice{red, green, blue} : ChannelChoice{1, 1, 1};
        host.expected.resize(host.pixels.size());
        std::vector<uint8_t> buffer(size_t(RowBytes()), 0);
        for (int32_t row = 0; row < height; ++row) {
            std::memcpy(buffer.data(), host.pixels.data() + row * RowBytes(), host.readerBytes);
            ReferenceInvertRow(buffer.data(), width, choice);
            std::memcpy(host.expected.data() + row * RowBytes(), buffer.data(), RowBytes());
        }
    }
    ImageInfo info{width, height};
    RowProc writer = WriteRow, reader = ReadRow;
    const int32_t result = FilterProc(0, &info, &writer, &reader, ProcessTempPrefix().c_str());
    if (refused) {
        Check(result == 0 && host.nextRow == 0);
    } else {
        Check(result == 1);
        Check(host.nextRow == (height > 0 ? height : 0) && !host.expectWrite);
    }
    Check(StandinOpenBlocks() == 0 && StandinOpenFiles() == 0);
    return 0;
}
