/*
 * Reads a file at arbitrary offsets through one read-ahead buffer. Open fixes the size and
 * allocates the buffer; ReadAt then copies from the buffer and calls Fill whenever the wanted
 * offset lies outside it. The buffer's start and byte count describe what it holds, and a count of
 * zero makes the first read fill it.
 */
#include "host/batch/input_file.h"

#include <algorithm>
#include <cstring>

#include "host/batch/output_stream.h"
#include "host/text/wide_text.h"

namespace {

// Decoders ask for a few bytes at a time; each call into the file system
// costs far more than copying from this much read ahead.
constexpr size_t kReadAhead = size_t{1} << 20;

}  // namespace

InputFile::~InputFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool InputFile::Open(const std::string &path, std::string *error) {
    // Sharing for reading only keeps other programs from writing to the file while it is open, so
    // the size taken below stays true.
    file_ = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? "no such file" : FileErrorText(code);
        return false;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size)) {
        *error = FileErrorText(GetLastError());
        return false;
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
    buffer_.resize(kReadAhead);
    return true;
}

// Loads the buffer from exactly the offset asked for. Reading at the end of the file is no error:
// it leaves zero bytes in the buffer.
bool InputFile::Fill(uint64_t offset) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!ReadFile(file_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &done, &at) &&
        GetLastError() != ERROR_HANDLE_EOF)
        return false;
    bufferStart_ = offset;
    bufferBytes_ = done;
    return true;
}

// Returns the bytes copied, fewer than n at the end of the file, or -1 when a read fails. With
// 1048576 bytes buffered from offset 0, 8 bytes at 1048572 come as 4 from this buffer and 4 after
// a refill.
int64_t InputFile::ReadAt(uint64_t offset, void *into, size_t n) {
    uint8_t *out = static_cast<uint8_t *>(into);
    size_t copied = 0;
    while (copied < n && offset + copied < size_) {
        const uint64_t at = offset + copied;
        if (at < bufferStart_ || at >= bufferStart_ + bufferBytes_) {
            if (!Fill(at)) return -1;
            if (bufferBytes_ == 0) break;
        }
        const size_t from = static_cast<size_t>(at - bufferStart_);
        const size_t part = std::min(n - copied, bufferBytes_ - from);
        std::memcpy(out + copied, buffer_.data() + from, part);
        copied += part;
    }
    return static_cast<int64_t>(copied);
}
