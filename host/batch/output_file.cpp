#include "host/batch/output_file.h"

#include <windows.h>

#include "host/text/system_message.h"
#include "host/text/wide_text.h"

namespace {

std::string LastErrorText(DWORD code) {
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

}  // namespace

bool IdentifyFile(const std::string &path, FileIdentity *identity) {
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

bool FileExists(const std::string &path) { return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? "no such file" : LastErrorText(code);
        return false;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size) || size.QuadPart > (int64_t{1} << 31)) {
        CloseHandle(h);
        *error = "file too large";
        return false;
    }
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD done = 0;
    const bool ok = bytes->empty() || ReadFile(h, bytes->data(), static_cast<DWORD>(bytes->size()), &done, nullptr);
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!ok || done != bytes->size()) {
        *error = ok ? "short read" : LastErrorText(code);
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string &target, const std::vector<uint8_t> &bytes, bool replace,
                         std::string *error) {
    if (!replace && FileExists(target)) {
        *error = "exists (use --force to replace it)";
        return false;
    }
    const std::wstring wideTarget = Widen(target);
    const std::wstring temp = wideTarget + L".filterhost-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = LastErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    DWORD code = ok ? 0 : (GetLastError() ? GetLastError() : ERROR_DISK_FULL);
    if (ok && !FlushFileBuffers(h)) {
        ok = false;
        code = GetLastError();
    }
    if (!CloseHandle(h) && ok) {
        ok = false;
        code = GetLastError();
    }
    if (ok && !MoveFileExW(temp.c_str(), wideTarget.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        ok = false;
        code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
            DeleteFileW(temp.c_str());
            *error = "exists (use --force to replace it)";
            return false;
        }
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        *error = LastErrorText(code);
        return false;
    }
    return true;
}
