// Turning `apply`'s arguments into the list of files to filter, before any
// is read: wildcards expanded, each output named, and the outputs that
// would overwrite an input or an earlier file's output refused up front,
// since files are read and written at the same time.
#ifndef FILTERHOST_BATCH_PLAN_H
#define FILTERHOST_BATCH_PLAN_H

#include <string>
#include <vector>

#include "host/batch/file_job.h"

// One job per file; a pattern that matches nothing is one failed job.
std::vector<FileJob> ExpandInputs(const std::vector<std::string> &arguments);

// `output` for a single input, else `outDir` joined with each input's name.
void NameOutputs(const std::string &output, const std::string &outDir, std::vector<FileJob> *jobs);

// "photo.png" from "in\photo.png".
std::string BaseName(const std::string &path);

#endif
