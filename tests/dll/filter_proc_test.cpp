// FilterProc through the real DLL, with a host that records every row call.
#include <gtest/gtest.h>

#include <climits>

#include "tests/dll/loaded_plugin.h"
#include "tests/dll/recording_host.h"
#include "tests/support/reference_inversion.h"
#include "tests/support/temp_dir.h"

namespace {

class FilterProcTest : public ::testing::Test {
protected:
    void UseSettings(int32_t red, int32_t green, int32_t blue) {
        WriteBytes(dir.path() / "zk_rev.dat", SettingsBytes(red, green, blue));
    }
    int32_t Run(RecordingHost &host) { return host.Run(plugin.proc, dir.prefix().c_str()); }

    TempDir dir;
    LoadedPlugin plugin;
};

// Rows in strict order, each read and then written with (row, 0, width - 1,
// buffer, -1), one buffer for all.
void ExpectReadThenWriteInOrder(const RecordingHost &host) {
    ASSERT_EQ(host.calls.size(), 2u * host.info.height);
    for (size_t i = 0; i < host.calls.size(); ++i) {
        const RowCall &call = host.calls[i];
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(call.isRead, i % 2 == 0);
        EXPECT_EQ(call.row, static_cast<int32_t>(i / 2));
        EXPECT_EQ(call.firstColumn, 0);
        EXPECT_EQ(call.lastColumn, host.info.width - 1);
        EXPECT_EQ(call.reserved, -1);
        EXPECT_EQ(call.buffer, host.calls[0].buffer);
        EXPECT_TRUE(call.spareBytesZero) << "the 100 bytes behind the row stay zero";
    }
}

TEST_F(FilterProcTest, EveryChannelChoiceMatchesTheStraightforwardLoop) {
    for (unsigned mask = 0; mask < 8; ++mask) {
        const ChannelChoice choice = ChoiceOfMask(mask);
        UseSettings(choice.red, choice.green, choice.blue);
        RecordingHost host(101, 7);
        host.FillRandom(mask);
        std::vector<uint8_t> expected = host.pixels;
        for (int32_t row = 0; row < 7; ++row) ReferenceInvertRow(expected.data() + 3 * 101 * row, 101, choice);

        ASSERT_EQ(Run(host), 1);
        EXPECT_EQ(host.pixels, expected) << "mask " << mask;
        ExpectReadThenWriteInOrder(host);
    }
}

TEST_F(FilterProcTest, RedAloneTouchesTheThirdByteOfEachPixel) {
    UseSettings(1, 0, 0);
    RecordingHost host(100, 50);
    host.FillRandom(1);
    const std::vector<uint8_t> before = host.pixels;
    ASSERT_EQ(Run(host), 1);
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(host.pixels[i], i % 3 == 2 ? 255 - before[i] : before[i]) << "byte " << i;
    ExpectReadThenWriteInOrder(host);
}

TEST_F(FilterProcTest, AllChannelsOnAPixel) {
    RecordingHost host(1, 1);
    host.pixels = {0, 128, 255};  // blue, green, red
    ASSERT_EQ(Run(host), 1);       // no settings file: all three channels
    EXPECT_EQ(host.pixels, (std::vector<uint8_t>{255, 127, 0}));
    EXPECT_TRUE(ListDir(dir.path()).empty()) << "no settings file is created";
}

TEST_F(FilterProcTest, TwiceRestoresTheImage) {
    UseSettings(0, 1, 1);
    RecordingHost host(333, 9);
    host.FillRandom(9);
    const std::vector<uint8_t> before = host.pixels;
    ASSERT_EQ(Run(host), 1);
    EXPECT_NE(host.pixels, before);
    ASSERT_EQ(Run(host), 1);
    EXPECT_EQ(host.pixels, before);
}

TEST_F(FilterProcTest, FlagsOffStillReadsAndWritesEveryRow) {
    UseSettings(0, 0, 0);
    RecordingHost host(17, 5);
    host.FillRandom(5);
    const std::vector<uint8_t> before = host.pixels;
    ASSERT_EQ(Run(host), 1);
    EXPECT_EQ(host.pixels, before);
    ExpectReadThenWriteInOrder(host);
}

TEST_F(FilterProcTest, NoRowsCallsNoRoutine) {
    for (int32_t height : {0, -1, INT32_MIN}) {
        RecordingHost host(10, height);
        EXPECT_EQ(Run(host), 1) << "height " << height;
        EXPECT_TRUE(host.calls.empty());
    }
}

TEST_F(FilterProcTest, ZeroWidthStillVisitsEveryRow) {
    RecordingHost host(0, 3);
    ASSERT_EQ(Run(host), 1);
    ExpectReadThenWriteInOrder(host);
    for (const RowCall &call : host.calls) EXPECT_EQ(call.lastColumn, -1);
}

TEST_F(FilterProcTest, BytesTheReaderLeavesAreZeroThenThePreviousRow) {
    UseSettings(1, 1, 1);
    RecordingHost host(4, 2);
    host.FillRandom(3);
    host.readerBytes = 0;  // the reader writes nothing
    ASSERT_EQ(Run(host), 1);
    // Row 0 gets the zero-filled buffer inverted; row 1 gets that inverted back.
    EXPECT_EQ(std::vector<uint8_t>(host.Row(0), host.Row(0) + 12), std::vector<uint8_t>(12, 255));
    EXPECT_EQ(std::vector<uint8_t>(host.Row(1), host.Row(1) + 12), std::vector<uint8_t>(12, 0));
}

// Widths whose buffer, 3 * width + 100 bytes, is negative or beyond a signed
// 32-bit count: refused before any row routine runs.
TEST_F(FilterProcTest, WidthsWhoseBufferCannotBeCountedAreRefused) {
    for (int32_t width : {INT32_MAX, 1431655766, 715827851, 715827850, -34, -1000, INT32_MIN}) {
        RecordingHost host(width, 3);
        EXPECT_EQ(Run(host), 0) << "width " << width;
        EXPECT_TRUE(host.calls.empty()) << "width " << width;
    }
}

TEST_F(FilterProcTest, SmallNegativeWidthStillGetsItsSmallBuffer) {
    // 3 * -33 + 100 = 1 byte: a buffer can be had, no pixel is inverted.
    RecordingHost host(-33, 2);
    EXPECT_EQ(Run(host), 1);
    ASSERT_EQ(host.calls.size(), 4u);
    EXPECT_EQ(host.calls[0].lastColumn, -34);
}

TEST_F(FilterProcTest, SettingsAreReadAfreshOnEveryCall) {
    RecordingHost host(8, 1);
    host.FillRandom(8);
    const std::vector<uint8_t> before = host.pixels;
    UseSettings(0, 0, 1);
    ASSERT_EQ(Run(host), 1);
    UseSettings(0, 0, 0);
    ASSERT_EQ(Run(host), 1);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(host.pixels[i], i % 3 == 0 ? 255 - before[i] : before[i]);
}

// The width and height are taken once, when the call begins: a host that
// changes its record while the rows go by (here to more rows, and rows
// wider than the buffer) changes nothing of this call.
TEST_F(FilterProcTest, ImageRecordIsReadOncePerCall) {
    RecordingHost host(5, 3);
    host.FillRandom(11);
    std::vector<uint8_t> expected = host.pixels;
    for (uint8_t &b : expected) b = static_cast<uint8_t>(255 - b);
    host.beforeRead = [&host](int32_t) {
        host.info.width = 4000;
        host.info.height = 50;
    };
    ASSERT_EQ(Run(host), 1);
    host.info = ImageInfo{5, 3};
    ExpectReadThenWriteInOrder(host);
    EXPECT_EQ(host.pixels, expected);
}

TEST_F(FilterProcTest, SevenCountsAsOn) {
    UseSettings(7, 0, 0);
    RecordingHost host(2, 1);
    host.pixels = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(Run(host), 1);
    EXPECT_EQ(host.pixels, (std::vector<uint8_t>{1, 2, 252, 4, 5, 249}));
}

// The record starts at zero when the module is loaded, and a short file
// replaces only the bytes it holds.
TEST(FilterProcFreshModule, ShortFileRightAfterLoadLeavesTheRestZero) {
    TempDir dir;
    WriteBytes(dir.path() / "zk_rev.dat", {0, 0, 0, 0});
    LoadedPlugin plugin;
    RecordingHost host(3, 1);
    host.FillRandom(4);
    const std::vector<uint8_t> before = host.pixels;
    ASSERT_EQ(host.Run(plugin.proc, dir.prefix().c_str()), 1);
    EXPECT_EQ(host.pixels, before) << "(0, 0, 0): nothing inverted";
}

TEST(FilterProcFreshModule, ShortFileAfterAnEarlierLoadKeepsItsFields) {
    TempDir empty, shortFile;
    WriteBytes(shortFile.path() / "zk_rev.dat", {0, 0, 0, 0});
    LoadedPlugin plugin;
    RecordingHost host(1, 1);
    host.pixels = {10, 20, 30};
    ASSERT_EQ(host.Run(plugin.proc, empty.prefix().c_str()), 1);  // (1, 1, 1)
    EXPECT_EQ(host.pixels, (std::vector<uint8_t>{245, 235, 225}));
    ASSERT_EQ(host.Run(plugin.proc, shortFile.prefix().c_str()), 1);  // (0, 1, 1)
    EXPECT_EQ(host.pixels, (std::vector<uint8_t>{10, 20, 225}));
}

TEST(FilterProcSettingsDir, TooLongIsTreatedAsMissing) {
    TempDir dir;
    const std::string base = dir.prefix();
    const std::string prefix = base + std::string(246 - base.size() - 1, 'x') + base.back();
    std::filesystem::create_directories(prefix);
    ASSERT_EQ(prefix.size(), 246u);
    WriteBytes(prefix + "zk_rev.dat", SettingsBytes(0, 0, 0));

    LoadedPlugin plugin;
    RecordingHost host(1, 1);
    host.pixels = {0, 0, 0};
    ASSERT_EQ(host.Run(plugin.proc, prefix.c_str()), 1);
    EXPECT_EQ(host.pixels, (std::vector<uint8_t>{255, 255, 255})) << "defaults, not the file";
}

// No prefix at all is refused, not taken for the empty prefix: a settings
// file in the current directory is not used.
TEST(FilterProcSettingsDir, NullIsTreatedAsMissing) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    WriteBytes(dir.path() / "zk_rev.dat", SettingsBytes(0, 0, 0));
    LoadedPlugin plugin;
    RecordingHost host(1, 2);
    host.pixels = {0, 0, 0, 1, 2, 3};
    const int32_t result = host.Run(plugin.proc, nullptr);
    std::filesystem::current_path(previous);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(host.pixels, (std::vector<uint8_t>{255, 255, 255, 254, 253, 252})) << "defaults, not the file";
    ExpectReadThenWriteInOrder(host);
}

}  // namespace
