// Wildcards on the command line. Windows leaves them to the program: an
// argument such as photos\*.jpg arrives as typed.
#ifndef FILTERHOST_WILDCARDS_H
#define FILTERHOST_WILDCARDS_H

#include <string>
#include <vector>

// The files that `pattern` names, when its last part holds * or ?: each
// joined to the pattern's own folder as written, in name order, folders
// left out. Without wildcards the argument stands for itself. On failure
// (no match, or wildcards in a folder part) returns false with one line in
// *error.
bool ExpandWildcards(const std::string &pattern, std::vector<std::string> *files, std::string *error);

#endif
