/*
 * Reads whole files into memory, and writes results through a temporary file that is moved onto
 * the target. Functions that can fail with a reason return false and put a short phrase, without
 * the file name, in *error; LastErrorText words the common Win32 codes and leaves the rest to
 * SystemMessage. Writing goes in a fixed order of create, write, flush, close and move, and a
 * failure after creation deletes the temporary file.
 */
#include "host/output_file.h"

#include "host/system_message.h"

#include <windows.h>

#include <cstdio>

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

bool FileIdentity(const std::string &path, BY_HANDLE_FILE_INFORMATION *info) {
    // An access of 0 asks for metadata only, so a file another program holds open can still be
    // identified. FILE_FLAG_BACKUP_SEMANTICS lets the call open directories too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

bool FileExists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SameFile(const std::string &a, const std::string &b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    // A name that cannot be opened, such as an output not yet created, matches nothing.
    if (!FileIdentity(a, &x) || !FileIdentity(b, &y)) return false;
    // A file index is unique only within its volume, so the volume serial number has to match too.
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? "no such file" : LastErrorText(code);
        return false;
    }
    LARGE_INTEGER size;
    // The limit is 2^31 = 2147483648 bytes, itself still accepted, which keeps the later cast of
    // the size to DWORD exact.
    if (!GetFileSizeEx(h, &size) || size.QuadPart > (int64_t{1} << 31)) {
        CloseHandle(h);
        *error = "file too large";
        return false;
    }
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD done = 0;
    // An empty file skips ReadFile; done stays 0, equals the size, and the read succeeds.
    const bool ok = bytes->empty() || ReadFile(h, bytes->data(), static_cast<DWORD>(bytes->size()), &done, nullptr);
    // Taken before CloseHandle, which may overwrite the last error.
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
    // Being in the target's own folder keeps the final move on one volume. Process 1234 writing
    // out.bmp uses out.bmp.filterhost-1234.tmp.
    const std::string temp = target + ".filterhost-" + std::to_string(GetCurrentProcessId()) + ".tmp";
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = LastErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    DWORD code = ok ? 0 : (GetLastError() ? GetLastError() : ERROR_DISK_FULL);
    // The data is pushed to disk before the target's name can point at it.
    if (ok && !FlushFileBuffers(h)) {
        ok = false;
        code = GetLastError();
    }
    // CloseHandle stands first in the test so that it runs after a failed write as well. The
    // handle shares nothing, so it must be closed before the file can be moved or deleted.
    if (!CloseHandle(h) && ok) {
        ok = false;
        code = GetLastError();
    }
    // Without the replace flag the move itself fails on an existing target, which catches one
    // created since the check at the top.
    if (ok && !MoveFileExA(temp.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        ok = false;
        code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
            DeleteFileA(temp.c_str());
            *error = "exists (use --force to replace it)";
            return false;
        }
    }
    if (!ok) {
        DeleteFileA(temp.c_str());
        *error = LastErrorText(code);
        return false;
    }
    return true;
}
