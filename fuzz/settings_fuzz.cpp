// The settings loader and saver on arbitrary file contents and lengths and
// arbitrary directory prefixes, short or far longer than 245 characters,
// with or without the trailing separator. Everything happens inside one
// scratch directory: separators in the fuzzed prefix are turned into other
// characters, so the fuzzer cannot name a file elsewhere. Afterwards the
// record must be exactly what the rules give.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tests/support/temp_dir.h"
#include "settings/channel_settings.h"
#include "settings/settings_path.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t flags = in.Take<uint8_t>();
    const size_t nameLength = in.Take<uint16_t>() % 400;
    std::string name = in.TakeString(nameLength);
    for (char &c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == "..") name = "_";
    // The prefix names (or glues onto) an entry inside the scratch directory.
    const bool asDirectory = flags & 1;
    const std::string entry = ProcessTempPrefix() + name;
    const std::string prefix = asDirectory ? entry + "/" : entry;
    const bool fits = prefix.size() <= static_cast<size_t>(kMaxSettingsDirLength);
    const std::string file = prefix + "zk_rev.dat";

    std::error_code ignored;
    const bool writeFile = flags & 2;
    const std::string contents(reinterpret_cast<const char *>(in.rest()), in.restSize());
    bool fileExists = false;
    if (fits && writeFile && name.size() < 200) {
        if (asDirectory) std::filesystem::create_directories(entry, ignored);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        fileExists = out.good();
    }

    const ChannelSettingsRecord before = {int32_t(flags) * 3, -int32_t(flags), 0x01020304};
    ChannelSettings = before;
    Check(LoadSettings(prefix.c_str()) == 1);
    ChannelSettingsRecord expected = before;
    if (!fileExists) {
        expected = {1, 1, 1};
    } else {
        std::memcpy(&expected, contents.data(), contents.size() < 12 ? contents.size() : 12);
    }
    Check(std::memcmp(&ChannelSettings, &expected, sizeof expected) == 0);

    if (flags & 4) {
        const int32_t saved = SaveSettings(prefix.c_str());
        if (!fits) Check(saved == 0);
        if (saved == 1) {
            std::ifstream back(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
            Check(bytes.size() == 12 && std::memcmp(bytes.data(), &expected, 12) == 0);
        }
    }
    std::filesystem::remove_all(entry, ignored);
    std::filesystem::remove(ProcessTempPrefix() + name + "zk_rev.dat", ignored);
    return 0;
}
