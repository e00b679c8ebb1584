// The version resource of each shipped file, read back the way Explorer's
// Details page and installers read it (GetFileVersionInfoA, VerQueryValueA),
// and the PE header's image version beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Holds the two shipped binaries to the project version macros and to a table of expected
// descriptions and file types. Each test walks kShipped, finds the file in the test program's own
// folder and opens it again from disk, so no state passes between tests. The version resource goes
// through VersionInfo, which copies the whole block into a buffer once and then answers queries
// from it. The PE header goes through ImageVersionOf, which works on the raw bytes instead.
struct ShippedFile {
    const char *name;
    const char *description;
    DWORD fileType;
};

const ShippedFile kShipped[] = {
    {"ZK_REV.dll", "\"Reverse\" channel-inversion filter plug-in", VFT_DLL},
    {"filterhost.exe", "ZK_REV reference host: applies filter plug-ins to image files", VFT_APP},
};

// The files lie beside this test program, in the build's bin folder.
std::string BesideThisProgram(const char *name) {
    char path[MAX_PATH];
    // A null module means the running executable. The returned length excludes the terminator, so
    // it gives the string its exact size.
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // The + 1 keeps the separator, so "C:\bin\test.exe" becomes "C:\bin\" plus the name.
    return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

class VersionInfo {
public:
    // A constructor has no result to return, so a failure at either step leaves data_ empty, which
    // present() reports as false.
    explicit VersionInfo(const std::string &path) {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size == 0) return;
        data_.resize(size);
        if (!GetFileVersionInfoA(path.c_str(), 0, size, data_.data())) data_.clear();
    }
    bool present() const { return !data_.empty(); }

    // The pointer leads into data_, so it is valid only while this object lives. The length starts
    // at 0, so a failed query ends as nullptr here.
    const VS_FIXEDFILEINFO *Fixed() const {
        UINT length = 0;
        void *value = Query("\\", &length);
        return length >= sizeof(VS_FIXEDFILEINFO) ? static_cast<const VS_FIXEDFILEINFO *>(value) : nullptr;
    }

    std::vector<WORD> Translation() const {
        UINT length = 0;
        auto words = static_cast<const WORD *>(Query("\\VarFileInfo\\Translation", &length));
        // The length of this value is in bytes: 4 bytes make two words, a language and a code
        // page.
        return words ? std::vector<WORD>(words, words + length / sizeof(WORD)) : std::vector<WORD>{};
    }

    // The string from the U.S. English, Unicode block; "<missing>" if absent.
    std::string String(const char *name) const {
        UINT length = 0;
        // The key's temporary string lives until the call returns. The block name joins the pair
        // that Translation() reports: 0409 is the language and 04B0 is 1200 in hexadecimal.
        auto text = static_cast<const char *>(Query((std::string("\\StringFileInfo\\040904B0\\") + name).c_str(), &length));
        return text ? std::string(text) : std::string("<missing>");
    }

private:
    void *Query(const char *key, UINT *length) const {
        void *value = nullptr;
        if (!VerQueryValueA(data_.data(), key, &value, length)) return nullptr;
        return value;
    }
    std::vector<char> data_;
};

struct ImageVersion {
    // These defaults stay when the header cannot be read, so such a file fails the comparison
    // rather than passing for version 0.0.
    WORD major = 0xFFFF, minor = 0xFFFF;
};

// Read from the file on disk, as a tool inspecting a download would, not from
// a loaded image. The field sits at the same offset in 32- and 64-bit headers.
ImageVersion ImageVersionOf(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ImageVersion version;
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return version;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    // e_lfanew leads to the 4-byte PE signature, followed by the 20-byte file header. With
    // e_lfanew 128, the optional header starts at 152 and the version field at 196, so the file
    // needs at least 200 bytes.
    const size_t optional = static_cast<size_t>(dos.e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER);
    const size_t field = optional + offsetof(IMAGE_OPTIONAL_HEADER32, MajorImageVersion);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || bytes.size() < field + 4) return version;
    std::memcpy(&version.major, bytes.data() + field, 2);
    std::memcpy(&version.minor, bytes.data() + field + 2, 2);
    return version;
}

TEST(VersionInfo, FixedPartCarriesTheProjectVersionAndKind) {
    for (const ShippedFile &shipped : kShipped) {
        SCOPED_TRACE(shipped.name);
        VersionInfo info(BesideThisProgram(shipped.name));
        ASSERT_TRUE(info.present()) << "no version resource";
        const VS_FIXEDFILEINFO *fixed = info.Fixed();
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        const DWORD high = MAKELONG(ZK_REV_VERSION_MINOR, ZK_REV_VERSION_MAJOR);
        const DWORD low = MAKELONG(ZK_REV_VERSION_TWEAK, ZK_REV_VERSION_PATCH);
        EXPECT_EQ(fixed->dwFileVersionMS, high);
        EXPECT_EQ(fixed->dwFileVersionLS, low);
        EXPECT_EQ(fixed->dwProductVersionMS, high);
        EXPECT_EQ(fixed->dwProductVersionLS, low);
        // Only flags whose bit is set in the mask are meaningful, so the others are masked out
        // before the check.
        EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "a release: not debug, not pre-release";
        EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
        EXPECT_EQ(fixed->dwFileType, shipped.fileType);
    }
}

TEST(VersionInfo, StringsAsTheDetailsPageShowsThem) {
    for (const ShippedFile &shipped : kShipped) {
        SCOPED_TRACE(shipped.name);
        VersionInfo info(BesideThisProgram(shipped.name));
        ASSERT_TRUE(info.present());
        EXPECT_EQ(info.String("FileDescription"), shipped.description);
        EXPECT_EQ(info.String("FileVersion"), ZK_REV_VERSION);
        EXPECT_EQ(info.String("ProductName"), "ZK_REV");
        EXPECT_EQ(info.String("ProductVersion"), ZK_REV_VERSION);
        EXPECT_EQ(info.String("OriginalFilename"), shipped.name);
        EXPECT_EQ(info.String("LegalCopyright"), "Copyright (c) the ZK_REV authors, MIT License (LICENSE)");
    }
}

TEST(VersionInfo, LanguageIsUsEnglishWithUnicodeStrings) {
    for (const ShippedFile &shipped : kShipped) {
        SCOPED_TRACE(shipped.name);
        VersionInfo info(BesideThisProgram(shipped.name));
        EXPECT_EQ(info.Translation(), (std::vector<WORD>{0x0409, 1200}));
    }
}

TEST(ImageHeader, ImageVersionIsTheProjectVersion) {
    for (const ShippedFile &shipped : kShipped) {
        SCOPED_TRACE(shipped.name);
        ImageVersion version = ImageVersionOf(BesideThisProgram(shipped.name));
        EXPECT_EQ(version.major, ZK_REV_VERSION_MAJOR);
        EXPECT_EQ(version.minor, ZK_REV_VERSION_MINOR);
    }
}

}  // namespace
