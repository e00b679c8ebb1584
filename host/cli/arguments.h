// filterhost's command line, read into one structure.
#ifndef FILTERHOST_ARGUMENTS_H
#define FILTERHOST_ARGUMENTS_H

#include <string>
#include <vector>

struct Arguments {
    std::string command, plugin, output, outDir, settingsDir;
    std::vector<std::string> inputs;  // as given, wildcards not yet expanded
    bool force = false, quiet = false;
    bool strip = false;    // write no metadata
    std::string keep;      // --keep: write only the metadata blocks listed ("icc,exif"); empty: not given
    bool verbose = false;  // list each file's metadata and what is written of it
    bool help = false, version = false;
    int quality = 0;  // 0: not given
    bool lossless = false;
    int jobs = 0;  // 0: one per processor
    bool noFlush = false;  // --no-flush
};

constexpr int kMaxJobs = 64;

// Fills *args from the arguments (without the program's name). Returns
// kOk, or kUsage after saying what is wrong.
int ParseArguments(const std::vector<std::string> &arguments, Arguments *args);

#endif
