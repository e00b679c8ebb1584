// A scratch directory of the fuzz target's own, one per process, removed
// again when the process ends (replays and fuzzing runs that end normally),
// so that runs leave nothing behind in the temporary directory.
#ifndef ZK_REV_FUZZ_SCRATCH_DIR_H
#define ZK_REV_FUZZ_SCRATCH_DIR_H

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchDir {
public:
    explicit ScratchDir(const std::string &tag)
        : path_(std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // The directory with a trailing separator, as a host passes it.
    std::string prefix() const { return (path_ / "").string(); }

private:
    std::filesystem::path path_;
};

#endif
