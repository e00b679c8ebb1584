// A result written as it is made, so that nothing is lost: the bytes go to
// a temporary file beside the target, which takes the target's name only
// when Commit is called once all is written. Destroyed without a commit,
// the temporary file is removed and the target left as it was; the file
// system removes it too if the process ends first (the plug-in crashed).
#ifndef FILTERHOST_OUTPUT_STREAM_H
#define FILTERHOST_OUTPUT_STREAM_H

#include <windows.h>

#include <string>
#include <vector>

#include "host/codecs/model/row_stream.h"

class OutputStream : public ByteSink {
public:
    OutputStream() = default;
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;
    ~OutputStream() override;

    // Creates the temporary file for `target` (UTF-8). False with the
    // reason in *error: "exists (use --force to replace it)", "disk full"...
    bool Open(const std::string &target, bool replace, std::string *error);
    bool Write(const uint8_t *bytes, size_t n) override;
    bool WriteAt(uint64_t offset, const uint8_t *bytes, size_t n) override;
    // A file beside the temporary one, removed when closed, whatever ends
    // the process.
    std::unique_ptr<ScratchBytes> NewScratch(std::string *error) override;
    // Writes what is buffered, makes it durable and gives the file the
    // target's name. False with the reason in *error.
    bool Commit(std::string *error);
    // Why the last write failed.
    std::string error() const;

private:
    bool Flush();
    bool Fail(DWORD code);
    bool DeleteOnClose(bool yes);
    void Abandon();

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring target_, temp_;
    int scratchFiles_ = 0;
    bool replace_ = false;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;  // bytes in the file, before the buffer's
    DWORD failure_ = 0;
};

// Whether Commit makes a file durable (FlushFileBuffers) before it names
// it: yes unless told otherwise, for the whole process.
void FlushOutputsToDisk(bool yes);

// The platform's words for a file error, short where they can be.
std::string FileErrorText(DWORD code);

#endif
