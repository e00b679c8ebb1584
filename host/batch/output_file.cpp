/*
 * Whole-file helpers over the Windows file calls: telling whether two names lead to one file,
 * testing for a name, and reading or writing a file in one go. Writing is handed to an
 * OutputStream, while the others open and close what they need themselves.
 */
#include "host/batch/output_file.h"

#include <windows.h>

#include "host/batch/output_stream.h"
#include "host/text/wide_text.h"

bool IdentifyFile(const std::string &path, FileIdentity *identity) {
    // Asking for no access rights and sharing everything lets a file be identified while others
    // have it open; the backup flag lets directories open too.
    HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok) {
        identity->volume = info.dwVolumeSerialNumber;
        identity->index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    return ok;
}

// True for directories as well, since any attributes count.
bool FileExists(const std::string &path) { return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? "no such file" : FileErrorText(code);
        return false;
    }
    LARGE_INTEGER size;
    // The limit of 2 GiB keeps the size within the 32-bit count of the single ReadFile below.
    if (!GetFileSizeEx(h, &size) || size.QuadPart > (int64_t{1} << 31)) {
        CloseHandle(h);
        *error = "file too large";
        return false;
    }
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD done = 0;
    // An empty file skips the read and passes the length check with 0 of 0 bytes.
    const bool ok = bytes->empty() || ReadFile(h, bytes->data(), static_cast<DWORD>(bytes->size()), &done, nullptr);
    // Taken before CloseHandle, which may change the last error.
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!ok || done != bytes->size()) {
        *error = ok ? "short read" : FileErrorText(code);
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string &target, const std::vector<uint8_t> &bytes, bool replace,
                         std::string *error) {
    // On an early return the stream's destructor removes the temporary file.
    OutputStream out;
    if (!out.Open(target, replace, error)) return false;
    if (!out.Write(bytes.data(), bytes.size())) {
        *error = out.error();
        return false;
    }
    return out.Commit(error);
}
