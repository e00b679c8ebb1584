// The real options dialog of the DLL, on a display, driven from inside the
// process: what it shows, what clicks and the ways of closing it do, and
// what the settings file holds afterwards.
#include <gtest/gtest.h>

#include <optional>

#include "dialog/dialog_ids.h"
#include "tests/gui/dialog_driver.h"
#include "tests/dll/loaded_plugin.h"
#include "tests/dll/recording_host.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the exported FilterOption call against a settings file in a temporary directory. SetUp
// resolves the export, Show calls it through RunDialog with a callback that acts on the open
// dialog, and the tests then compare the ticks, caption or frame seen and the bytes left on disk.
// The ticks are those at opening, so a settings file has to be written before Show. Parameterised
// cases pair an earlier file with clicks and a way of closing; the later tests check placement,
// raw command messages and what the filter reads back. The final suite does without the fixture,
// because there no dialog appears.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and gtest then leaves out the test body, so filterOption is
        // not called while still null.
        if (!DisplayAvailable()) GTEST_SKIP() << "no display";
        filterOption = plugin.Resolve<FilterOptionFunction>("FilterOption");
        ASSERT_NE(filterOption, nullptr);
    }

    std::filesystem::path SettingsFile() const { return dir.path() / "zk_rev.dat"; }

    // The result is expected to be 1 for a cancelled dialog too, so it does not tell OK from
    // Cancel; tests look at the file for that. EXPECT is used because ASSERT cannot return from a
    // function with a value.
    DialogSeen Show(const std::function<void(HWND)> &actions, HWND parent = nullptr) {
        int32_t result = 0;
        const std::string prefix = dir.prefix();
        DialogSeen seen = RunDialog([&] { return filterOption(parent, prefix.c_str()); }, actions, &result);
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(seen.appeared);
        return seen;
    }

    // Declared before plugin and so destroyed after it: the directory outlives the loaded plug-in.
    TempDir dir;
    LoadedPlugin plugin;
    FilterOptionFunction filterOption = nullptr;
};

struct DialogCase {
    const char *name;
    std::optional<Bytes> fileBefore;  // none: no settings file
    const char *actions;              // r, g, b: click a box; O: OK, C: Cancel, X: system Close
    // Red, green, blue as the dialog opens, before the actions run.
    std::array<UINT, 3> ticksShown;
    // none: the file must not exist afterwards
    std::optional<Bytes> fileAfter;
};

// gtest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const DialogCase &c, std::ostream *os) { *os << c.name; }

class DialogCases : public DialogTest, public ::testing::WithParamInterface<DialogCase> {};

// Performs the letters in order, so "rgbbO" flips red and green once, blue twice, and then
// confirms. A closing letter belongs at the end, since the dialog is gone after it.
void Perform(HWND dialog, const char *actions) {
    for (const char *a = actions; *a; ++a) {
        switch (*a) {
            case 'r': ClickBox(dialog, IDC_RED); break;
            case 'g': ClickBox(dialog, IDC_GREEN); break;
            case 'b': ClickBox(dialog, IDC_BLUE); break;
            case 'O': ClickBox(dialog, IDOK); break;
            case 'C': ClickBox(dialog, IDCANCEL); break;
            case 'X': CloseFromSystemMenu(dialog); break;
        }
    }
}

TEST_P(DialogCases, ShowsTheFileAndStoresOnlyAConfirmedChoice) {
    const DialogCase &c = GetParam();
    if (c.fileBefore) WriteBytes(SettingsFile(), *c.fileBefore);
    const DialogSeen seen = Show([&](HWND dialog) { Perform(dialog, c.actions); });
    EXPECT_EQ(seen.checks, c.ticksShown);
    if (c.fileAfter) {
        EXPECT_EQ(ReadBytes(SettingsFile()), *c.fileAfter);
    } else {
        EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    }
    EXPECT_EQ(ListDir(dir.path()).size(), c.fileAfter ? 1u : 0u) << "nothing else is written";
}

// Used both before and after in the cancel and close cases: had the clicks "rgb" been stored, the
// file would hold 0, 1, 0 instead.
const Bytes k101 = SettingsBytes(1, 0, 1);

// The cases with 7 and -2 fix how odd values behave: nonzero shows as ticked and is written back
// unchanged if untouched, one click makes it 0, and a second click makes it 1, not 7 again.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogCases,
    ::testing::Values(
        DialogCase{"OkWithoutFileStoresAllOn", std::nullopt, "O", {1, 1, 1}, SettingsBytes(1, 1, 1)},
        DialogCase{"OkStoresTheClicks", SettingsBytes(0, 1, 0), "rgbbO", {0, 1, 0}, SettingsBytes(1, 0, 0)},
        DialogCase{"CancelLeavesTheFileAfterClicks", k101, "rgbC", {1, 0, 1}, k101},
        DialogCase{"CloseLeavesTheFileAfterClicks", k101, "rgX", {1, 0, 1}, k101},
        DialogCase{"CancelWithoutFileCreatesNothing", std::nullopt, "rC", {1, 1, 1}, std::nullopt},
        DialogCase{"CloseWithoutFileCreatesNothing", std::nullopt, "X", {1, 1, 1}, std::nullopt},
        DialogCase{"SevenShowsTickedAndOneClickClearsIt", SettingsBytes(7, 0, 0), "rO", {1, 0, 0}, SettingsBytes(0, 0, 0)},
        DialogCase{"SevenClickedTwiceBecomesOne", SettingsBytes(7, 0, 0), "rrO", {1, 0, 0}, SettingsBytes(1, 0, 0)},
        DialogCase{"SevenUntouchedIsWrittenBack", SettingsBytes(7, 0, -2), "O", {1, 0, 1}, SettingsBytes(7, 0, -2)},
        DialogCase{"ShortFileRightAfterLoadShowsZeros", Bytes{0, 0, 0, 0}, "O", {0, 0, 0}, SettingsBytes(0, 0, 0)}),
    [](const ::testing::TestParamInfo<DialogCase> &info) { return std::string(info.param.name); });

TEST_F(DialogTest, AppearsCaptionedAndCentredOnTheScreen) {
    const DialogSeen seen = Show([](HWND dialog) { ClickBox(dialog, IDCANCEL); });
    EXPECT_EQ(seen.caption, "Reverse");
    const int width = seen.frame.right - seen.frame.left, height = seen.frame.bottom - seen.frame.top;
    EXPECT_GT(width, 0);
    EXPECT_EQ(seen.frame.left, (seen.screenWidth - width) / 2);
    EXPECT_EQ(seen.frame.top, (seen.screenHeight - height) / 2);
}

TEST_F(DialogTest, CentresOnTheScreenNotOnTheParent) {
    // A small owner in the top left corner: centring on it would give (200 - width) / 2, which
    // differs from the screen's centre on a wider screen.
    HWND parent = CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    const DialogSeen seen = Show([](HWND dialog) { ClickBox(dialog, IDCANCEL); }, parent);
    DestroyWindow(parent);
    const int width = seen.frame.right - seen.frame.left;
    EXPECT_EQ(seen.frame.left, (seen.screenWidth - width) / 2);
}

TEST_F(DialogTest, CommandsFlipByIdWhateverTheNotificationCode) {
    // The low word of the parameter is the control id, the high word the notification code. From
    // all off, red flips once to 1 and green twice back to 0.
    WriteBytes(SettingsFile(), SettingsBytes(0, 0, 0));
    Show([](HWND dialog) {
        SendCommand(dialog, MAKEWPARAM(IDC_RED, BN_DOUBLECLICKED));
        SendCommand(dialog, MAKEWPARAM(IDC_GREEN, 0x7777));
        SendCommand(dialog, MAKEWPARAM(IDC_GREEN, 0x7777));
        // Ids without a box or button, among them the neighbours of 100 to 102 and of IDCANCEL,
        // must neither flip a colour nor close the dialog.
        for (WORD other : {0, 3, 99, 103, 1000, 0xFFFF}) SendCommand(dialog, MAKEWPARAM(other, BN_CLICKED));
        SendCommand(dialog, MAKEWPARAM(IDOK, 0x4321));
    });
    EXPECT_EQ(ReadBytes(SettingsFile()), SettingsBytes(1, 0, 0));
}

TEST_F(DialogTest, TheFilterUsesWhatTheDialogStored) {
    WriteBytes(SettingsFile(), SettingsBytes(1, 1, 1));
    Show([](HWND dialog) { Perform(dialog, "rbO"); });  // green alone
    RecordingHost host(2, 1);
    host.pixels = {10, 20, 30, 40, 50, 60};
    ASSERT_EQ(host.Run(plugin.proc, dir.prefix().c_str()), 1);
    // Just the middle byte of each pixel is inverted: 255 - 20 = 235 and 255 - 50 = 205.
    EXPECT_EQ(host.pixels, (Bytes{10, 235, 30, 40, 205, 60}));
}

TEST_F(DialogTest, ACancelledChoiceNeverReachesTheFilter) {
    Show([](HWND dialog) { Perform(dialog, "rgbC"); });  // no file: all on, then cancelled
    RecordingHost host(1, 1);
    host.pixels = {0, 0, 0};
    ASSERT_EQ(host.Run(plugin.proc, dir.prefix().c_str()), 1);
    // With no file the filter inverts all three colours; had the cancelled choice counted, the
    // zeros would have stayed.
    EXPECT_EQ(host.pixels, (Bytes{255, 255, 255}));
}

}  // namespace

namespace {

INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
    // Should a dialog open after all, it ends here with IDOK, so the test fails on the value
    // instead of hanging.
    if (message == WM_INITDIALOG) EndDialog(dialog, IDOK);
    return 0;
}

// Without a display the dialog cannot be shown: the platform answers -1,
// which confirms nothing, so nothing is saved. Runs only without a display.
TEST(DialogNotShown, WithoutDisplaySavesNothing) {
    if (DisplayAvailable()) GTEST_SKIP() << "needs no display";
    TempDir dir;
    LoadedPlugin plugin;
    // The platform's own answer for this template, seen directly.
    ASSERT_EQ(DialogBoxParamA(plugin.module(), "revdlg", nullptr, EndAtOnce, 0), -1);
    auto filterOption = plugin.Resolve<FilterOptionFunction>("FilterOption");
    EXPECT_EQ(filterOption(nullptr, dir.prefix().c_str()), 1);
    EXPECT_TRUE(ListDir(dir.path()).empty()) << "no settings file was created";
}

// An owner that is not a window makes the platform refuse the dialog with 0:
// nothing is saved either.
TEST(DialogNotShown, InvalidOwnerSavesNothing) {
    TempDir dir;
    LoadedPlugin plugin;
    auto filterOption = plugin.Resolve<FilterOptionFunction>("FilterOption");
    const std::string prefix = dir.prefix();
    int32_t result = 0;
    // Show would demand that the dialog appears, so RunDialog is called directly. The callback
    // clicks OK, so a dialog that did open would leave a file behind.
    const DialogSeen seen = RunDialog([&] { return filterOption(reinterpret_cast<HWND>(0x7FFF0), prefix.c_str()); },
                                      [](HWND dialog) { ClickBox(dialog, IDOK); }, &result);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(seen.appeared);
    EXPECT_TRUE(ListDir(dir.path()).empty()) << "no settings file was created";
}

}  // namespace
