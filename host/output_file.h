// Writing a result so that nothing is lost: the bytes go to a temporary file
// beside the target, which takes the target's name only once it is complete.
// An existing file is replaced only when asked to.
#ifndef FILTERHOST_OUTPUT_FILE_H
#define FILTERHOST_OUTPUT_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

bool WriteFileAtomically(const std::string &target, const std::vector<uint8_t> &bytes, bool replace,
                         std::string *error);

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

bool FileExists(const std::string &path);

// True when both names lead to one existing file (hard links and different
// spellings included).
bool SameFile(const std::string &a, const std::string &b);

#endif
