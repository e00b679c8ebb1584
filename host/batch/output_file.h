// Writing a result so that nothing is lost: the bytes go to a temporary file
// beside the target, which takes the target's name only once it is complete.
// An existing file is replaced only when asked to. Paths are UTF-8.
#ifndef FILTERHOST_OUTPUT_FILE_H
#define FILTERHOST_OUTPUT_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

bool WriteFileAtomically(const std::string &target, const std::vector<uint8_t> &bytes, bool replace,
                         std::string *error);

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

bool FileExists(const std::string &path);

// Which file a name leads to: two names with one identity are one file
// (hard links and different spellings included).
struct FileIdentity {
    uint32_t volume = 0;
    uint64_t index = 0;
    bool operator<(const FileIdentity &o) const { return volume != o.volume ? volume < o.volume : index < o.index; }
    bool operator==(const FileIdentity &o) const { return volume == o.volume && index == o.index; }
};

// False when the file does not exist or cannot be opened at all.
bool IdentifyFile(const std::string &path, FileIdentity *identity);

#endif
