// Faults that only the stand-in can cause on demand: no memory for the row
// buffer. And what the stand-in can count: blocks and files left open.
#include <gtest/gtest.h>

#include "native/win32_standin.h"
#include "tests/host/recording_host.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(NoRowBuffer, ReturnsZeroAndCallsNoRoutine) {
    TempDir dir;
    RecordingHost host(16, 4);
    StandinFailAllocations(1);
    EXPECT_EQ(host.Run(&FilterProc, dir.prefix().c_str()), 0);
    StandinFailAllocations(0);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(StandinOpenBlocks(), 0);
}

TEST(Resources, EveryBlockAndFileIsReleased) {
    TempDir dir;
    WriteBytes(dir.path() / "zk_rev.dat", SettingsBytes(1, 0, 1));
    for (int i = 0; i < 100; ++i) {
        RecordingHost host(i, 3);
        ASSERT_EQ(host.Run(&FilterProc, dir.prefix().c_str()), 1);
    }
    EXPECT_EQ(StandinOpenBlocks(), 0);
    EXPECT_EQ(StandinOpenFiles(), 0);
}

}  // namespace
