// POSIX implementation of the stand-in Win32 calls.
//
// Global memory: a block is a small header followed by the caller's bytes;
// the handle and the locked address are the same block, as for a moveable
// block that never moves. File calls map onto open/read/write/close. The
// share mode is approximated with an advisory lock: a reader that asks to
// deny writers takes a shared lock and fails when someone holds it for
// writing, which is enough for the plug-in's own tests.
#include "native/win32_standin.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct BlockHeader {
    uint64_t magic;
    size_t bytes;
    int locks;
};

constexpr uint64_t kBlockMagic = 0x5a4b5245564d454dULL;
int failingAllocations = 0;
int failingLocks = 0;
int openBlocks = 0;
int openFiles = 0;

BlockHeader *HeaderOf(HGLOBAL memory) {
    if (memory == nullptr) return nullptr;
    auto *header = static_cast<BlockHeader *>(memory);
    return header->magic == kBlockMagic ? header : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    if (failingAllocations > 0) {
        --failingAllocations;
        return nullptr;
    }
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void *raw = (flags & GMEM_ZEROINIT) ? calloc(1, sizeof(BlockHeader) + bytes)
                                        : malloc(sizeof(BlockHeader) + bytes);
    if (raw == nullptr) return nullptr;
    auto *header = static_cast<BlockHeader *>(raw);
    header->magic = kBlockMagic;
    header->bytes = bytes;
    header->locks = 0;
    ++openBlocks;
    return raw;
}

LPVOID GlobalLock(HGLOBAL memory) {
    BlockHeader *header = HeaderOf(memory);
    if (header == nullptr) return nullptr;
    // As for a block that has been discarded: the handle is valid but there
    // is no memory behind it to lock.
    if (failingLocks > 0) {
        --failingLocks;
        return nullptr;
    }
    ++header->locks;
    return header + 1;
}

HGLOBAL GlobalHandle(LPCVOID address) {
    if (address == nullptr) return nullptr;
    auto *header = const_cast<BlockHeader *>(static_cast<const BlockHeader *>(address) - 1);
    return HeaderOf(header);
}

BOOL GlobalUnlock(HGLOBAL memory) {
    BlockHeader *header = HeaderOf(memory);
    if (header == nullptr || header->locks == 0) return FALSE;
    return --header->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    BlockHeader *header = HeaderOf(memory);
    if (header == nullptr) return memory;
    header->magic = 0;
    free(header);
    --openBlocks;
    return nullptr;
}

HFILE _lopen(const char *path, int mode) {
    int fd = open(path, (mode & 3) == OF_READ ? O_RDONLY : O_RDWR);
    if (fd < 0) return HFILE_ERROR;
    // Windows opens no directory as a file.
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return HFILE_ERROR;
    }
    if ((mode & OF_SHARE_DENY_WRITE) && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return HFILE_ERROR;
    }
    ++openFiles;
    return fd;
}

HFILE _lcreat(const char *path, int) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return HFILE_ERROR;
    ++openFiles;
    return fd;
}

UINT _lread(HFILE file, LPVOID buffer, UINT bytes) {
    UINT done = 0;
    while (done < bytes) {
        ssize_t got = read(file, static_cast<char *>(buffer) + done, bytes - done);
        if (got < 0) return static_cast<UINT>(HFILE_ERROR);
        if (got == 0) break;
        done += static_cast<UINT>(got);
    }
    return done;
}

UINT _lwrite(HFILE file, const char *buffer, UINT bytes) {
    UINT done = 0;
    while (done < bytes) {
        ssize_t put = write(file, buffer + done, bytes - done);
        if (put <= 0) return static_cast<UINT>(HFILE_ERROR);
        done += static_cast<UINT>(put);
    }
    return done;
}

HFILE _lclose(HFILE file) {
    if (close(file) != 0) return HFILE_ERROR;
    --openFiles;
    return 0;
}

void StandinFailAllocations(int count) { failingAllocations = count; }
void StandinFailLocks(int count) { failingLocks = count; }
int StandinOpenBlocks() { return openBlocks; }
int StandinOpenFiles() { return openFiles; }
