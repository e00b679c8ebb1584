// An input file read in parts, at any offset, for the decoders that stream:
// a file of any size is read through a buffer of its own, and never held
// whole in memory.
#ifndef FILTERHOST_INPUT_FILE_H
#define FILTERHOST_INPUT_FILE_H

#include <windows.h>

#include <string>
#include <vector>

#include "host/codecs/model/row_stream.h"

class InputFile : public ByteSource {
public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile() override;

    // False with the reason in *error ("no such file", ...).
    bool Open(const std::string &path, std::string *error);
    uint64_t size() const override { return size_; }
    int64_t ReadAt(uint64_t offset, void *into, size_t n) override;

private:
    bool Fill(uint64_t offset);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    uint64_t size_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t bufferStart_ = 0;
    size_t bufferBytes_ = 0;
};

#endif
