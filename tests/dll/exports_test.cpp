// The DLL as a host meets it: its exports by name and by ordinal, the entry
// point, FilterGetTitle, and the export and import tables of the loaded
// image, which must show no C runtime and nothing the plug-in does not use.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/dll/loaded_plugin.h"

namespace {

TEST(Exports, ByNameAndByOrdinalAreTheSameFunctions) {
    LoadedPlugin plugin;
    const std::map<WORD, const char *> exports = {
        {1, "FilterGetTitle"}, {2, "FilterProc"}, {3, "FilterOption"}, {10, "_DllMainCRTStartup"}};
    for (const auto &[ordinal, name] : exports) {
        FARPROC byName = GetProcAddress(plugin.module(), name);
        // Must stop here on null, or two failed lookups would compare equal below and pass.
        ASSERT_NE(byName, nullptr) << name;
        EXPECT_EQ(plugin.ByOrdinal(ordinal), byName) << name;
    }
}

TEST(Exports, EmptyOrdinalsResolveToNothing) {
    LoadedPlugin plugin;
    // 0 lies below the first ordinal and 11 above the last; 4 to 9 are the gap between them.
    for (WORD ordinal : {0, 4, 5, 6, 7, 8, 9, 11}) EXPECT_EQ(plugin.ByOrdinal(ordinal), nullptr) << ordinal;
}

TEST(Exports, NamesAreNotDecorated) {
    LoadedPlugin plugin;
    // The suffix is the size of the arguments that a 32-bit __stdcall function pops: four of 4
    // bytes give @16, five give @20 and two give @8.
    for (const char *decorated : {"FilterGetTitle@16", "_FilterGetTitle@16", "FilterProc@20", "_FilterProc@20", "FilterOption@8"})
        EXPECT_EQ(GetProcAddress(plugin.module(), decorated), nullptr) << decorated;
}

TEST(EntryPoint, AnswersOneToEveryNotification) {
    LoadedPlugin plugin;
    auto entry = plugin.Resolve<EntryPointFn>("_DllMainCRTStartup");
    ASSERT_NE(entry, nullptr);
    // The entry point is called directly, on top of the notifications the loader sends, so it has
    // to bear repeated attaches and a detach while the module stays loaded.
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        EXPECT_EQ(entry(reinterpret_cast<HINSTANCE>(plugin.module()), reason, nullptr), TRUE) << reason;
}

TEST(FilterGetTitle, WritesExactlyEightBytesAndTheNumbers) {
    LoadedPlugin plugin;
    for (uintptr_t ignored : {uintptr_t{0}, uintptr_t{1}, ~uintptr_t{0}}) {
        char title[16];
        // The filler shows how far the call writes: eight bytes of title, then eight untouched '#'
        // characters. memcmp is needed because a string comparison would stop at the title's zero
        // and miss them.
        std::memset(title, '#', sizeof title);
        int32_t a = -5, b = -5;
        EXPECT_EQ(plugin.getTitle(ignored, title, &a, &b), 1);
        EXPECT_EQ(std::memcmp(title, "Reverse\0########", 16), 0);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 10);
    }
}

// --- the tables of the loaded image -----------------------------------

template <typename T>
const T *At(HMODULE module, DWORD rva) {
    // A module handle is the base address of the loaded image, so adding a relative virtual
    // address gives a usable pointer. This holds for the mapped image, not for the bytes of the
    // file on disk.
    return reinterpret_cast<const T *>(reinterpret_cast<const BYTE *>(module) + rva);
}

const IMAGE_NT_HEADERS *NtHeaders(HMODULE module) {
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(module);
    return At<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
}

TEST(ImageTables, ExportTableHoldsExactlyTheFixedNamesAndOrdinals) {
    LoadedPlugin plugin;
    HMODULE m = plugin.module();
    const IMAGE_DATA_DIRECTORY &dir = NtHeaders(m)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Address 0 means there is no export table; reading on would take the image's own header for
    // one.
    ASSERT_NE(dir.VirtualAddress, 0u);
    auto exports = At<IMAGE_EXPORT_DIRECTORY>(m, dir.VirtualAddress);
    EXPECT_STREQ(At<char>(m, exports->Name), "ZK_REV.dll");
    EXPECT_EQ(exports->Base, 1u);

    const DWORD *functions = At<DWORD>(m, exports->AddressOfFunctions);
    const DWORD *names = At<DWORD>(m, exports->AddressOfNames);
    const WORD *nameOrdinals = At<WORD>(m, exports->AddressOfNameOrdinals);
    std::map<DWORD, std::string> byOrdinal;
    // The name ordinals are indexes into the function table, not yet biased by Base: index 9 with
    // Base 1 is ordinal 10.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        byOrdinal[exports->Base + nameOrdinals[i]] = At<char>(m, names[i]);
    std::set<DWORD> filled;
    // Unused ordinals still occupy a slot, holding 0. Collecting the filled slots separately from
    // the names exposes an export that has an ordinal but no name.
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i)
        if (functions[i] != 0) filled.insert(exports->Base + i);

    const std::map<DWORD, std::string> expected = {
        {1, "FilterGetTitle"}, {2, "FilterProc"}, {3, "FilterOption"}, {10, "_DllMainCRTStartup"}};
    EXPECT_EQ(byOrdinal, expected);
    std::set<DWORD> expectedFilled;
    for (const auto &entry : expected) expectedFilled.insert(entry.first);
    EXPECT_EQ(filled, expectedFilled) << "no export without a name, ordinals 4 to 9 empty";
}

TEST(ImageTables, EntryPointIsTheExportedStartup) {
    LoadedPlugin plugin;
    HMODULE m = plugin.module();
    const DWORD entry = NtHeaders(m)->OptionalHeader.AddressOfEntryPoint;
    ASSERT_NE(entry, 0u);
    // The header stores the entry point as a relative address, so it is turned into a pointer
    // before it is compared with ordinal 10.
    EXPECT_EQ(reinterpret_cast<FARPROC>(const_cast<BYTE *>(At<BYTE>(m, entry))), plugin.ByOrdinal(10));
}

TEST(ImageTables, ImportsOnlyWhatThePlugInUses) {
    LoadedPlugin plugin;
    HMODULE m = plugin.module();
    const IMAGE_DATA_DIRECTORY &dir = NtHeaders(m)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::map<std::string, std::set<std::string>> imports;
    // The descriptor list ends with an entry whose Name is 0. Testing the directory address first
    // keeps an image without imports from being read at all, leaving the map empty.
    for (auto d = At<IMAGE_IMPORT_DESCRIPTOR>(m, dir.VirtualAddress); dir.VirtualAddress && d->Name; ++d) {
        std::string dll = At<char>(m, d->Name);
        // The case of a DLL name in the table carries no meaning, so names are compared in upper
        // case. The unsigned cast matters because toupper is undefined for negative values other
        // than EOF.
        for (char &c : dll) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // Creates the entry even if no function follows, so an unexpected DLL shows up in the
        // comparison.
        auto &functions = imports[dll];
        // OriginalFirstThunk is walked because it still leads to the names after loading; the
        // loader overwrites the parallel FirstThunk table with function addresses.
        for (auto thunk = At<IMAGE_THUNK_DATA>(m, d->OriginalFirstThunk); thunk->u1.AddressOfData; ++thunk) {
            // With the ordinal flag set the value is no address of a name, so this must be ruled
            // out before the next line follows it.
            ASSERT_FALSE(IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) << dll << " imported by ordinal";
            functions.insert(At<IMAGE_IMPORT_BY_NAME>(m, static_cast<DWORD>(thunk->u1.AddressOfData))->Name);
        }
    }
    std::map<std::string, std::set<std::string>> expected = {
        {"KERNEL32.DLL",
         {"GlobalAlloc", "GlobalLock", "GlobalHandle", "GlobalUnlock", "GlobalFree", "_lopen", "_lread",
          "_lcreat", "_lwrite", "_lclose"}},
        {"USER32.DLL",
         {"DialogBoxParamA", "EndDialog", "CheckDlgButton", "GetWindowRect", "GetSystemMetrics", "MoveWindow"}}};
    // Compares whole maps, so an import that disappears fails the test just as a new one does.
    EXPECT_EQ(imports, expected);
}

// The hardening a host's loader reads from the file: relocatable (ASLR),
// no execution from data pages, on 64-bit the whole address space for ASLR,
// and on 32-bit the promise that the DLL registers no exception handler.
TEST(ImageTables, FileHeaderAsksForTheLoadersHardening) {
    LoadedPlugin plugin;
    char path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameA(plugin.module(), path, MAX_PATH), 0u);
    // Reads the file itself instead of the mapped image. The headers can be reached with e_lfanew
    // here because it is a file offset as well.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), sizeof(IMAGE_DOS_HEADER));
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data());
    // Both size checks come before the casts that rely on them, so a truncated file fails the test
    // instead of being read past its end.
    ASSERT_LE(size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS), bytes.size());
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(bytes.data() + dos->e_lfanew);
    const WORD flags = nt->OptionalHeader.DllCharacteristics;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
#ifdef _WIN64
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA);
    EXPECT_NE(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION].Size, 0u)
        << "x64 frames are unwound through the exception directory";
#else
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NO_SEH);
#endif
}

}  // namespace
