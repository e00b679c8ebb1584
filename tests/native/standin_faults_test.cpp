// Faults that only the stand-in can cause on demand: no memory for the row
// buffer, or a block that cannot be locked. And what the stand-in can count:
// blocks and files left open.
#include <gtest/gtest.h>

#include "native/win32_standin.h"
#include "tests/dll/recording_host.h"
#include "tests/support/temp_dir.h"

namespace {

// Either way of getting no buffer address ends the call with 0 before any
// routine runs, and leaves no block behind.
TEST(NoRowBuffer, ReturnsZeroCallsNoRoutineAndFreesTheBlock) {
    for (auto fail : {StandinFailAllocations, StandinFailLocks}) {
        TempDir dir;
        RecordingHost host(16, 4);
        fail(1);
        EXPECT_EQ(host.Run(&FilterProc, dir.prefix().c_str()), 0);
        fail(0);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(StandinOpenBlocks(), 0);
        EXPECT_EQ(StandinOpenFiles(), 0);
    }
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
