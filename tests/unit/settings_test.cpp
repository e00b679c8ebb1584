// The settings record and its file, on real files in a fresh directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/channel_settings.h"
#include "settings/settings_path.h"
#include "tests/support/temp_dir.h"

namespace {

// Drives the load, the save and the path building against real files, and checks both the
// in-memory record and the bytes on disk. The record is one global that outlives each test, so a
// test that depends on it sets it first through SetRecord and compares it through Record. A table
// of cases covers what a load makes of each file content, and the tests after it cover saving,
// file system faults and the limits of the directory prefix. Each TempDir is fresh, so a listing
// of it shows whatever a call created.
void SetRecord(int32_t red, int32_t green, int32_t blue) {
    ChannelSettings.invertRed = red;
    ChannelSettings.invertGreen = green;
    ChannelSettings.invertBlue = blue;
}

// Returns a copy, so a snapshot taken after a load still holds when the record is changed for the
// next step.
std::vector<int32_t> Record() {
    return {ChannelSettings.invertRed, ChannelSettings.invertGreen, ChannelSettings.invertBlue};
}

struct LoadCase {
    const char *name;
    std::vector<int32_t> before;  // the record before the load
    // Kept apart from the bytes because a missing file and an empty one differ: the first gives
    // the defaults, the second leaves the record alone.
    bool fileExists;
    std::vector<uint8_t> file;
    std::vector<int32_t> after;
};

// GoogleTest finds this through the argument's namespace and prints the case name in place of raw
// bytes.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class LoadSettingsTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettingsTest, GivesTheRecordTheRulesSay) {
    const LoadCase &c = GetParam();
    TempDir dir;
    if (c.fileExists) WriteBytes(dir.path() / "zk_rev.dat", c.file);
    SetRecord(c.before[0], c.before[1], c.before[2]);

    // The result is 1 in every case of the table, even with no file, so it does not tell whether a
    // file was read.
    EXPECT_EQ(LoadSettings(dir.prefix().c_str()), 1);
    EXPECT_EQ(Record(), c.after);
    // A load never creates or changes anything.
    EXPECT_EQ(ListDir(dir.path()).size(), c.fileExists ? 1u : 0u);
    if (c.fileExists) {
        EXPECT_EQ(ReadBytes(dir.path() / "zk_rev.dat"), c.file);
    }
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The file's bytes replace the record from its start, at most twelve of them, and what they do not
// reach keeps its value. In the partial case FF 00 overwrites the two low bytes of 0x01010101,
// stored as 01 01 01 01, which gives FF 00 01 01, or 0x010100FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSettingsTest,
    ::testing::Values(
        LoadCase{"NoFileTurnsAllOn", {0, 0, 0}, false, {}, {1, 1, 1}},
        LoadCase{"GreenAlone", {1, 1, 1}, true, SettingsBytes(0, 1, 0), {0, 1, 0}},
        LoadCase{"OtherNonZeroKeptAsIs", {0, 0, 0}, true, SettingsBytes(7, 0, -1), {7, 0, -1}},
        LoadCase{"FourBytesAfterModuleLoad", {0, 0, 0}, true, {0, 0, 0, 0}, {0, 0, 0}},
        LoadCase{"FourBytesKeepTheRest", {1, 1, 1}, true, {0, 0, 0, 0}, {0, 1, 1}},
        LoadCase{"PartialFieldReplacesItsLowBytes", {0x01010101, 2, 3}, true, {0xFF, 0x00}, {0x01010000 | 0xFF, 2, 3}},
        LoadCase{"EmptyFileChangesNothing", {5, 0, 1}, true, {}, {5, 0, 1}},
        LoadCase{"BytesBeyondTwelveIgnored", {0, 0, 0}, true, Concat(SettingsBytes(1, 0, 1), {9, 9, 9, 9}), {1, 0, 1}}),
    [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

TEST(SaveSettings, WritesExactlyTwelveBytesTruncatingALongerFile) {
    TempDir dir;
    // The old file is longer than a record, so a save that did not truncate would leave a tail of
    // 0xEE.
    WriteBytes(dir.path() / "zk_rev.dat", std::vector<uint8_t>(40, 0xEE));
    SetRecord(7, 0, 1);
    EXPECT_EQ(SaveSettings(dir.prefix().c_str()), 1);
    EXPECT_EQ(ReadBytes(dir.path() / "zk_rev.dat"), SettingsBytes(7, 0, 1));
}

TEST(SaveSettings, SaveThenLoadRoundTrips) {
    TempDir dir;
    SetRecord(0, 1, 0);
    ASSERT_EQ(SaveSettings(dir.prefix().c_str()), 1);
    // Values unlike the saved ones, so only a real load can bring back {0, 1, 0}.
    SetRecord(9, 9, 9);
    LoadSettings(dir.prefix().c_str());
    EXPECT_EQ(Record(), (std::vector<int32_t>{0, 1, 0}));
}

TEST(SaveSettings, ReportsZeroWhenTheFileCannotBeCreated) {
    TempDir dir;
    SetRecord(1, 0, 1);
    // Appending an empty component adds the trailing separator, so the prefix names a directory
    // that does not exist, and the save must not create it.
    const std::string missing = (dir.path() / "no_such_dir" / "").string();
    EXPECT_EQ(SaveSettings(missing.c_str()), 0);
    EXPECT_EQ(Record(), (std::vector<int32_t>{1, 0, 1})) << "the record is unchanged";
    EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(SettingsFaults, NameTakenByADirectory) {
    TempDir dir;
    // A directory holds the settings file's name, so it can be neither read nor replaced as a
    // file: the load falls back to the defaults and the save fails.
    std::filesystem::create_directory(dir.path() / "zk_rev.dat");
    SetRecord(0, 1, 0);
    EXPECT_EQ(LoadSettings(dir.prefix().c_str()), 1);
    EXPECT_EQ(Record(), (std::vector<int32_t>{1, 1, 1})) << "defaults";
    EXPECT_EQ(SaveSettings(dir.prefix().c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "zk_rev.dat"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "zk_rev.dat")) << "nothing else is touched";
    EXPECT_EQ(ListDir(dir.path()).size(), 1u);
}

TEST(SettingsFaults, MissingDirectoryGivesDefaultsAndSavesNothing) {
    TempDir dir;
    const std::string missing = (dir.path() / "gone" / "").string();
    SetRecord(0, 0, 0);
    EXPECT_EQ(LoadSettings(missing.c_str()), 1);
    EXPECT_EQ(Record(), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(SaveSettings(missing.c_str()), 0);
    EXPECT_TRUE(ListDir(dir.path()).empty());
}

// Only where the test runner provides a read-only file system (a read-only
// mount, which holds even for root) in ZK_REV_READONLY_DIR.
TEST(SettingsFaults, ReadOnlyDirectory) {
    const char *readOnly = std::getenv("ZK_REV_READONLY_DIR");
    if (readOnly == nullptr || *readOnly == '\0') GTEST_SKIP() << "no read-only directory given";
    std::string prefix = readOnly;
    // The file name is glued straight onto the prefix, so without a separator the test would try a
    // sibling of the directory.
    if (prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    const auto before = ListDir(readOnly);
    SetRecord(0, 1, 0);
    EXPECT_EQ(SaveSettings(prefix.c_str()), 0);
    EXPECT_EQ(Record(), (std::vector<int32_t>{0, 1, 0}));
    LoadSettings(prefix.c_str());
    // The directory is supplied from outside and may already hold a settings file, in which case
    // the loaded values are unknown and go unchecked.
    if (!std::filesystem::exists(prefix + "zk_rev.dat")) {
        EXPECT_EQ(Record(), (std::vector<int32_t>{1, 1, 1}));
    }
    EXPECT_EQ(ListDir(readOnly), before) << "nothing created";
}

TEST(SettingsPath, WithoutTrailingSeparatorTheNameIsGluedOn) {
    TempDir dir;
    const std::string glued = (dir.path() / "abc").string();
    SetRecord(0, 1, 0);
    ASSERT_EQ(SaveSettings(glued.c_str()), 1);
    EXPECT_EQ(ReadBytes(dir.path() / "abczk_rev.dat"), SettingsBytes(0, 1, 0));
}

TEST(SettingsPath, EmptyPrefixNamesTheCurrentDirectory) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    SetRecord(1, 0, 0);
    const int32_t saved = SaveSettings("");
    // The current directory belongs to the whole process. It is restored before the ASSERT, which
    // returns on failure and would otherwise leave later tests in a directory that is being
    // removed.
    std::filesystem::current_path(previous);
    ASSERT_EQ(saved, 1);
    EXPECT_EQ(ReadBytes(dir.path() / "zk_rev.dat"), SettingsBytes(1, 0, 0));
}

// No prefix at all is not the empty prefix: the file in the current
// directory is neither read nor written, the load gives the defaults and the
// save reports failure.
TEST(SettingsPath, NullPrefixIsRefusedByLoadAndSave) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    WriteBytes(dir.path() / "zk_rev.dat", SettingsBytes(0, 0, 0));
    // The record and the file both hold zeros, so {1, 1, 1} can come only from the defaults.
    SetRecord(0, 0, 0);
    const int32_t loaded = LoadSettings(nullptr);
    const std::vector<int32_t> record = Record();
    // Differs from the zeros in the file, so a save that wrote there would show in the last check.
    SetRecord(1, 0, 1);
    const int32_t saved = SaveSettings(nullptr);
    std::filesystem::current_path(previous);

    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(record, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(ReadBytes(dir.path() / "zk_rev.dat"), SettingsBytes(0, 0, 0));
}

// A prefix of exactly `length` characters naming a real directory inside dir.
std::string PrefixOfLength(const TempDir &dir, size_t length) {
    std::string prefix = dir.prefix();
    const char separator = prefix.back();
    // Counts separators towards the length. From 40 characters to 245 the room is 205, then 144,
    // 83 and 22 after three steps of 61; a last name of 21 and its separator fill it exactly. A
    // starting prefix already longer than `length` comes back as it is, which the callers' size
    // checks catch.
    while (prefix.size() < length) {
        const size_t room = length - prefix.size();
        // Directories of at most 60 characters, each followed by a separator.
        const size_t component = room - 1 > 60 ? 60 : room - 1;
        if (component == 0) {  // one character left: a one-letter directory would need two
            // Goes in before the final separator, lengthening the last directory's name by one so
            // that the prefix still ends in a separator.
            prefix.insert(prefix.size() - 1, "x");
            continue;
        }
        prefix += std::string(component, 'd') + separator;
    }
    std::filesystem::create_directories(prefix);
    return prefix;
}

TEST(SettingsPath, LongestPrefixStillNamesTheFile) {
    TempDir dir;
    const std::string prefix = PrefixOfLength(dir, kMaxSettingsDirLength);
    // Pins the limit as a number and also confirms that the temporary directory's own path left
    // enough room.
    ASSERT_EQ(prefix.size(), 245u);
    SetRecord(0, 0, 1);
    ASSERT_EQ(SaveSettings(prefix.c_str()), 1);
    EXPECT_EQ(ReadBytes(prefix + "zk_rev.dat"), SettingsBytes(0, 0, 1));
    SetRecord(5, 5, 5);
    LoadSettings(prefix.c_str());
    EXPECT_EQ(Record(), (std::vector<int32_t>{0, 0, 1}));
}

TEST(SettingsPath, TooLongPrefixIsRefusedNotCut) {
    TempDir dir;
    const std::string prefix = PrefixOfLength(dir, kMaxSettingsDirLength + 1);
    ASSERT_EQ(prefix.size(), 246u);
    // A file at the full path, and one where a prefix cut to 245 would point.
    WriteBytes(prefix + "zk_rev.dat", SettingsBytes(0, 0, 0));
    // The character cut off is the final separator, so the shortened path would name a file beside
    // the last directory. Its parent exists, so a save that cut the prefix would succeed and leave
    // a file to find.
    const std::string cut = prefix.substr(0, kMaxSettingsDirLength);

    SetRecord(0, 0, 0);
    EXPECT_EQ(LoadSettings(prefix.c_str()), 1);
    EXPECT_EQ(Record(), (std::vector<int32_t>{1, 1, 1})) << "treated like a missing file";

    // The refused load left {1, 1, 1} in the record, so a write to the full path would change the
    // zeros there.
    EXPECT_EQ(SaveSettings(prefix.c_str()), 0);
    EXPECT_EQ(ReadBytes(prefix + "zk_rev.dat"), SettingsBytes(0, 0, 0)) << "nothing written";
    EXPECT_FALSE(std::filesystem::exists(cut + "zk_rev.dat"));
}

TEST(SettingsPath, BuildsPrefixAndNameWithTerminator) {
    char path[kSettingsPathSize];
    // The longest allowed prefix needs 245 + 10 + 1 = 256 bytes with the name and terminator. One
    // more character must be refused, as must a null prefix.
    std::string prefix(kMaxSettingsDirLength, 'p');
    ASSERT_TRUE(BuildSettingsPath(prefix.c_str(), path));
    EXPECT_EQ(std::string(path), prefix + "zk_rev.dat");
    EXPECT_EQ(path[kSettingsPathSize - 1], '\0');
    prefix += 'p';
    EXPECT_FALSE(BuildSettingsPath(prefix.c_str(), path));
    EXPECT_FALSE(BuildSettingsPath(nullptr, path));
}

}  // namespace
