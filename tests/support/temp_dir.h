// A fresh directory per test, removed afterwards, and small file helpers.
#ifndef ZK_REV_TESTS_TEMP_DIR_H
#define ZK_REV_TESTS_TEMP_DIR_H

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir() {
        std::random_device seed;
        std::mt19937_64 rng(seed() ^ static_cast<uint64_t>(
                                         std::chrono::steady_clock::now().time_since_epoch().count()));
        path_ = std::filesystem::temp_directory_path() / ("zk_rev_test_" + std::to_string(rng()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The directory as the host passes it: ending in the separator.
    std::string prefix() const { return (path_ / "").string(); }

private:
    std::filesystem::path path_;
};

// One directory for the whole process, made on first use and removed when
// the process ends; as a host passes it, with the trailing separator. For
// fuzz targets, which have no test to scope a TempDir to.
inline const std::string &ProcessTempPrefix() {
    static const TempDir dir;
    static const std::string prefix = dir.prefix();
    return prefix;
}

inline void WriteBytes(const std::filesystem::path &file, const std::vector<uint8_t> &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 12-byte little-endian form of three fields.
inline std::vector<uint8_t> SettingsBytes(int32_t red, int32_t green, int32_t blue) {
    std::vector<uint8_t> bytes;
    for (int32_t v : {red, green, blue})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return bytes;
}

inline std::vector<std::filesystem::path> ListDir(const std::filesystem::path &dir) {
    std::vector<std::filesystem::path> entries;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) entries.push_back(entry.path());
    return entries;
}

#endif
