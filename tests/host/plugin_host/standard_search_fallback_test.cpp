// The guard filterhost falls back on where the loader refuses its default
// directories, on its own: a library that lies only in the current folder
// is found by bare name before it and not after.
#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "host/plugin_host/library_search.h"
#include "tests/support/temp_dir.h"

TEST(KeepCurrentFolderOutOfStandardSearch, BareNameNoLongerFindsTheCurrentFolder) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // Built beside this program, in a folder of its own: this program's own
    // folder is always searched.
    const std::filesystem::path planted = std::filesystem::path(self).parent_path() / "planted" / "probe_stray.dll";
    TempDir folder;
    std::filesystem::copy_file(planted, folder.path() / "probe_stray.dll");
    wchar_t previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));

    HMODULE before = LoadLibraryA("probe_stray.dll");
    EXPECT_NE(before, nullptr) << "without the guard the current folder is searched, or this test shows nothing";
    if (before != nullptr) FreeLibrary(before);

    EXPECT_TRUE(KeepCurrentFolderOutOfStandardSearch());
    HMODULE after = LoadLibraryA("probe_stray.dll");
    EXPECT_EQ(after, nullptr) << "found in the current folder with the guard in place";
    if (after != nullptr) FreeLibrary(after);

    SetCurrentDirectoryW(previous);
}
