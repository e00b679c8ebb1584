/*
 * Writes an output under a temporary name and renames it to its target on Commit. Sequential
 * writes gather in a buffer, and positional writes flush it first, so bytes reach the file in the
 * order of the calls. The first failure is remembered and stops later writes, and Commit then
 * reports it. A stream destroyed without a Commit deletes its temporary file. Scratch files take
 * their names from the temporary one, so they need a stream that has been opened.
 */
#include "host/batch/output_stream.h"

#include <atomic>

#include "host/batch/output_file.h"
#include "host/text/system_message.h"
#include "host/text/wide_text.h"

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;

// Writes everything or returns false. Without `at` the bytes go to the file pointer; with it they
// go to that offset, which moves along with them. Parts stop at 1 GiB because WriteFile takes a
// 32-bit count.
bool WriteAll(HANDLE file, const uint8_t *bytes, size_t n, OVERLAPPED *at) {
    while (n > 0) {
        const DWORD part = static_cast<DWORD>(n < (size_t{1} << 30) ? n : (size_t{1} << 30));
        DWORD done = 0;
        // A write that succeeds with no bytes done counts as a failure, or the loop would never
        // end.
        if (!WriteFile(file, bytes, part, &done, at) || done == 0) return false;
        if (at != nullptr) {
            // The two halves are joined so that a carry is kept: 0xFFFFF000 plus 0x2000 bytes
            // gives Offset 0x1000 and OffsetHigh 1.
            const uint64_t next = ((uint64_t{at->OffsetHigh} << 32) | at->Offset) + done;
            at->Offset = static_cast<DWORD>(next);
            at->OffsetHigh = static_cast<DWORD>(next >> 32);
        }
        bytes += done;
        n -= done;
    }
    return true;
}

// Owns its handle. Appends and reads both give their own offsets, so they can be mixed freely
// without moving each other's place.
class ScratchFile : public ScratchBytes {
public:
    explicit ScratchFile(HANDLE file) : file_(file) {}
    ~ScratchFile() override { CloseHandle(file_); }

    bool Append(const uint8_t *bytes, size_t n) override {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(end_);
        at.OffsetHigh = static_cast<DWORD>(end_ >> 32);
        if (!WriteAll(file_, bytes, n, &at)) return false;
        // Moves on only after a complete write: what a failed append left behind is never read,
        // and the next append overwrites it.
        end_ += n;
        return true;
    }

    // May return fewer bytes than asked for: with 100 bytes appended, 50 asked for at offset 90
    // give 10. Returns 0 from the end on, and -1 on failure.
    int64_t ReadAt(uint64_t offset, void *into, size_t n) override {
        if (offset >= end_) return 0;
        if (n > end_ - offset) n = static_cast<size_t>(end_ - offset);
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const DWORD part = static_cast<DWORD>(n < (size_t{1} << 30) ? n : (size_t{1} << 30));
        if (!ReadFile(file_, into, part, &done, &at)) return -1;
        return done;
    }

private:
    HANDLE file_;
    uint64_t end_ = 0;
};

}  // namespace

std::string FileErrorText(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED: return "permission denied";
        case ERROR_PATH_NOT_FOUND: return "no such directory";
        case ERROR_FILE_NOT_FOUND: return "no such file";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "disk full";
        case ERROR_WRITE_PROTECT: return "write-protected";
        case ERROR_SHARING_VIOLATION: return "in use by another program";
        default: return SystemMessage(code);
    }
}

OutputStream::~OutputStream() { Abandon(); }

bool OutputStream::Open(const std::string &target, bool replace, std::string *error) {
    if (!replace && FileExists(target)) {
        *error = "exists (use --force to replace it)";
        return false;
    }
    target_ = Widen(target);
    // The process number keeps two processes writing the same target from sharing a temporary
    // name.
    temp_ = target_ + L".filterhost-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    replace_ = replace;
    // DELETE access is what allows the deletion mark to be set and cleared through this handle.
    file_ = CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        *error = FileErrorText(GetLastError());
        return false;
    }
    // Marked for deletion from the start: whatever ends the process, the
    // last handle's closing takes the temporary file with it. Commit
    // unmarks it.
    DeleteOnClose(true);
    buffer_.reserve(kBufferBytes);
    return true;
}

bool OutputStream::Fail(DWORD code) {
    // The first failure is kept, as later ones tend to follow from it. A code of 0, as from a
    // write that took no bytes, becomes disk full so that the stream still counts as failed.
    if (failure_ == 0) failure_ = code != 0 ? code : ERROR_DISK_FULL;
    return false;
}

bool OutputStream::Flush() {
    if (failure_ != 0) return false;
    if (buffer_.empty()) return true;
    if (!WriteAll(file_, buffer_.data(), buffer_.size(), nullptr)) return Fail(GetLastError());
    written_ += buffer_.size();
    buffer_.clear();
    return true;
}

bool OutputStream::Write(const uint8_t *bytes, size_t n) {
    if (failure_ != 0) return false;
    // With 600 KiB waiting, 500 KiB more would pass the 1 MiB limit, so the 600 go out first and
    // the 500 are buffered. A block of 1 MiB or more always finds the buffer empty after this
    // line, so writing it directly below keeps the order.
    if (buffer_.size() + n > kBufferBytes && !Flush()) return false;
    if (n >= kBufferBytes) {
        if (!WriteAll(file_, bytes, n, nullptr)) return Fail(GetLastError());
        written_ += n;
        return true;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    return true;
}

bool OutputStream::WriteAt(uint64_t offset, const uint8_t *bytes, size_t n) {
    if (!Flush()) return false;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!WriteAll(file_, bytes, n, &at)) return Fail(GetLastError());
    // Positional writes leave the file pointer where it was: sequential
    // writes go on from the end.
    LARGE_INTEGER end = {};
    // The end moves only when the write reaches past it: 4 bytes at offset 10 of a 5000-byte file
    // leave it at 5000.
    if (offset + n > written_) written_ = offset + n;
    end.QuadPart = static_cast<LONGLONG>(written_);
    if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN)) return Fail(GetLastError());
    return true;
}

std::unique_ptr<ScratchBytes> OutputStream::NewScratch(std::string *error) {
    // The running number lets one stream have several scratch files at once.
    const std::wstring name = temp_ + L".scratch" + std::to_wstring(++scratchFiles_);
    // The file is deleted when its handle closes, which ScratchFile's destructor does.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = FileErrorText(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<ScratchBytes>(new ScratchFile(file));
}

std::string OutputStream::error() const { return FileErrorText(failure_); }

bool OutputStream::DeleteOnClose(bool yes) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = yes;
    return SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

namespace {
// One setting for the whole process, read at each Commit, so it also applies to streams already
// open.
std::atomic<bool> flushToDisk{true};
}  // namespace

void FlushOutputsToDisk(bool yes) { flushToDisk = yes; }

// The order matters: the data is flushed and the deletion mark cleared while the handle is open,
// and the handle, which shares nothing, is closed before the file is renamed by name. After a
// failure the later steps are skipped, except the closing.
bool OutputStream::Commit(std::string *error) {
    bool ok = Flush();
    if (ok && flushToDisk && !FlushFileBuffers(file_)) ok = Fail(GetLastError());
    if (ok && !DeleteOnClose(false)) ok = Fail(GetLastError());
    if (!CloseHandle(file_) && ok) ok = Fail(GetLastError());
    file_ = INVALID_HANDLE_VALUE;
    // Without the replace flag the move fails if the target has appeared since Open looked for it.
    if (ok && !MoveFileExW(temp_.c_str(), target_.c_str(), replace_ ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD code = GetLastError();
        DeleteFileW(temp_.c_str());
        temp_.clear();
        *error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? "exists (use --force to replace it)"
                                                                             : FileErrorText(code);
        return false;
    }
    if (!ok) {
        *error = FileErrorText(failure_);
        Abandon();
        return false;
    }
    // An empty name tells the destructor that there is nothing left to delete.
    temp_.clear();
    return true;
}

// Can be called again without effect, since the handle and the name are both cleared. Closing
// comes first because the open handle shares no access for deleting.
void OutputStream::Abandon() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!temp_.empty()) DeleteFileW(temp_.c_str());
    temp_.clear();
}
