// Faults met through the real DLL: settings that cannot be read, a settings
// file held open for writing, many calls and many loads (nothing may grow),
// and a host reader that fills less than the row.
#include <gtest/gtest.h>

#include "tests/dll/loaded_plugin.h"

#include "tests/dll/recording_host.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint8_t> InvertedByDefault(std::vector<uint8_t> pixels) {
    for (auto &b : pixels) b = static_cast<uint8_t>(255 - b);
    return pixels;
}

TEST(DllSettingsFaults, MissingDirectoryGivesTheDefaults) {
    TempDir dir;
    const std::string missing = (dir.path() / "gone" / "").string();
    LoadedPlugin plugin;
    RecordingHost host(5, 2);
    host.FillRandom(1);
    const auto expected = InvertedByDefault(host.pixels);
    ASSERT_EQ(host.Run(plugin.proc, missing.c_str()), 1);
    EXPECT_EQ(host.pixels, expected);
    EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(DllSettingsFaults, NameTakenByADirectoryGivesTheDefaults) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "zk_rev.dat");
    LoadedPlugin plugin;
    RecordingHost host(5, 2);
    host.FillRandom(2);
    const auto expected = InvertedByDefault(host.pixels);
    ASSERT_EQ(host.Run(plugin.proc, dir.prefix().c_str()), 1);
    EXPECT_EQ(host.pixels, expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "zk_rev.dat"));
}

// The file is opened with writers denied, so while another handle may write
// to it the load cannot open it and falls back to the defaults.
TEST(DllSettingsFaults, FileHeldOpenForWritingGivesTheDefaults) {
    TempDir dir;
    const std::string file = (dir.path() / "zk_rev.dat").string();
    WriteBytes(file, SettingsBytes(0, 0, 0));
    HANDLE writer = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    LoadedPlugin plugin;
    RecordingHost host(4, 1);
    host.FillRandom(3);
    const auto expected = InvertedByDefault(host.pixels);
    const int32_t result = host.Run(plugin.proc, dir.prefix().c_str());
    CloseHandle(writer);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(host.pixels, expected);
    EXPECT_EQ(ReadBytes(file), SettingsBytes(0, 0, 0)) << "the file is left alone";

    // Once the writer is gone the file counts again.
    RecordingHost again(4, 1);
    again.FillRandom(3);
    const auto untouched = again.pixels;
    ASSERT_EQ(again.Run(plugin.proc, dir.prefix().c_str()), 1);
    EXPECT_EQ(again.pixels, untouched);
}

TEST(DllSettingsFaults, FileOpenForReadingElsewhereStillCounts) {
    TempDir dir;
    const std::string file = (dir.path() / "zk_rev.dat").string();
    WriteBytes(file, SettingsBytes(0, 0, 0));
    HANDLE reader = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    LoadedPlugin plugin;
    RecordingHost host(4, 1);
    host.FillRandom(4);
    const auto untouched = host.pixels;
    const int32_t result = host.Run(plugin.proc, dir.prefix().c_str());
    CloseHandle(reader);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(host.pixels, untouched);
}

struct Usage {
    SIZE_T privateBytes;
    uintptr_t handles;
};

// The handle count where the platform gives it; otherwise (Wine answers 0)
// the value of a fresh handle, which the handle table hands out from its
// lowest free slot, so a leaked handle pushes it up.
uintptr_t HandleMeasure() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const uintptr_t value = reinterpret_cast<uintptr_t>(probe);
    CloseHandle(probe);
    return value;
}

// Committed private memory, summed over the address space: what a leak of
// global memory or of anything else the plug-in allocates would grow.
SIZE_T CommittedPrivateBytes() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (auto *at = static_cast<BYTE *>(system.lpMinimumApplicationAddress);
         at < system.lpMaximumApplicationAddress && VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<BYTE *>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    }
    return total;
}

Usage Measure() { return {CommittedPrivateBytes(), HandleMeasure()}; }

void ExpectNoGrowth(const Usage &before, const Usage &after) {
    ASSERT_GT(before.handles, 0u) << "the handle count must be measurable";
    ASSERT_GT(before.privateBytes, 0u) << "the memory must be measurable";
    EXPECT_LE(after.handles, before.handles) << "handles grew";
    EXPECT_LT(after.privateBytes, before.privateBytes + 1024 * 1024)
        << "private memory grew from " << before.privateBytes << " to " << after.privateBytes;
}

TEST(Endurance, TenThousandCallsGrowNothing) {
    TempDir dir;
    WriteBytes(dir.path() / "zk_rev.dat", SettingsBytes(1, 0, 1));
    LoadedPlugin plugin;
    RecordingHost host(64, 2);
    host.FillRandom(5);
    const auto original = host.pixels;
    auto run = [&] {
        host.calls.clear();
        host.calls.shrink_to_fit();
        ASSERT_EQ(host.Run(plugin.proc, dir.prefix().c_str()), 1);
    };
    for (int i = 0; i < 100; ++i) run();  // let every lazy allocation settle
    const Usage before = Measure();
    for (int i = 0; i < 10000; ++i) run();
    ExpectNoGrowth(before, Measure());
    EXPECT_EQ(host.pixels, original) << "an even number of runs restores the image";
}

TEST(Endurance, ThousandLoadsAndUnloadsGrowNothing) {
    TempDir dir;
    auto cycle = [&] {
        HMODULE module = LoadLibraryA("ZK_REV.dll");
        ASSERT_NE(module, nullptr);
        auto proc = reinterpret_cast<FilterProcFunction>(reinterpret_cast<void *>(GetProcAddress(module, "FilterProc")));
        RecordingHost host(3, 1);
        ASSERT_EQ(host.Run(proc, dir.prefix().c_str()), 1);
        ASSERT_TRUE(FreeLibrary(module));
        ASSERT_EQ(GetModuleHandleA("ZK_REV.dll"), nullptr) << "the module is really unloaded";
    };
    for (int i = 0; i < 20; ++i) cycle();
    const Usage before = Measure();
    for (int i = 0; i < 1000; ++i) cycle();
    ExpectNoGrowth(before, Measure());
}

TEST(ReaderFaults, ReaderFillingHalfTheRowLeavesTheRestAsTheBufferHeld) {
    TempDir dir;
    WriteBytes(dir.path() / "zk_rev.dat", SettingsBytes(0, 1, 0));
    LoadedPlugin plugin;
    RecordingHost host(4, 2);  // 12 bytes a row
    host.FillRandom(6);
    const auto before = host.pixels;
    host.readerBytes = 6;
    ASSERT_EQ(host.Run(plugin.proc, dir.prefix().c_str()), 1);
    // Row 0: 6 bytes from the reader and 6 zeros, green inverted.
    for (int i = 0; i < 12; ++i) {
        const uint8_t source = i < 6 ? before[i] : 0;
        EXPECT_EQ(host.pixels[i], i % 3 == 1 ? 255 - source : source) << "row 0 byte " << i;
    }
    // Row 1: its first 6 bytes over what row 0 left behind, green inverted again.
    for (int i = 0; i < 12; ++i) {
        const uint8_t source = i < 6 ? before[12 + i] : host.pixels[i];
        EXPECT_EQ(host.pixels[12 + i], i % 3 == 1 ? 255 - source : source) << "row 1 byte " << i;
    }
}

}  // namespace
