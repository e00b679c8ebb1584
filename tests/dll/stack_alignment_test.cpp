// 32-bit Windows promises a callee only 4-byte stack alignment, and older
// compilers' hosts give no more. FilterProc, with the widest row kernel this
// CPU has (the one the DLL picks), must work on a stack 0, 4, 8 or 12 bytes
// past a 16-byte boundary at the call.
#include <gtest/gtest.h>

#if defined(_WIN32) && !defined(_WIN64)

#include "tests/dll/recording_host.h"
#include "tests/support/reference_inversion.h"
#include "tests/support/temp_dir.h"

// Returns the stack pointer as it was at the call instruction: what a
// FilterProc called the same way would see above its return address.
extern "C" uintptr_t __stdcall StackAtCallProbe(uintptr_t, const ImageInfo *, RowProc *, RowProc *,
                                               const char *);
asm(".text\n"
    ".globl _StackAtCallProbe@20\n"
    "_StackAtCallProbe@20:\n"
    "    leal 4(%esp), %eax\n"
    "    ret $20\n");

namespace {

struct MisalignedCall {
    FilterProcFunction proc;
    uintptr_t ignored;
    const ImageInfo *image;
    RowProc *writeRow;
    RowProc *readRow;
    const char *settingsDir;
    uint32_t padding;  // bytes below the 16-byte boundary before the arguments
};

// Calls call->proc with its five arguments pushed so that the stack pointer
// at the call is `offset` bytes past a 16-byte boundary.
int32_t CallWithStackOffset(MisalignedCall call, unsigned offset) {
    // Five 4-byte arguments lie between the boundary's padding and the call.
    call.padding = (16u + 12u - offset) % 16u;
    int32_t result;
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "andl $-16, %%esp\n\t"
        "subl 24(%%esi), %%esp\n\t"
        "pushl 20(%%esi)\n\t"
        "pushl 16(%%esi)\n\t"
        "pushl 12(%%esi)\n\t"
        "pushl 8(%%esi)\n\t"
        "pushl 4(%%esi)\n\t"
        "call *(%%esi)\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(result)
        : "S"(&call)
        : "edi", "ecx", "edx", "memory", "cc");
    return result;
}

TEST(StackAlignment, FilterProcWorksOnEveryFourByteAlignment) {
    TempDir dir;
    LoadedPlugin plugin;
    WriteBytes(dir.path() / "zk_rev.dat", SettingsBytes(1, 0, 1));
    for (unsigned offset : {0u, 4u, 8u, 12u}) {
        SCOPED_TRACE("stack " + std::to_string(offset) + " bytes past a 16-byte boundary");
        const MisalignedCall probe{reinterpret_cast<FilterProcFunction>(&StackAtCallProbe), 0, nullptr, nullptr,
                                   nullptr, nullptr, 0};
        ASSERT_EQ(static_cast<unsigned>(CallWithStackOffset(probe, offset)) % 16u, offset);

        // Wide enough for whole vectors of every kernel and a tail.
        RecordingHost host(1000, 3);
        host.FillRandom(offset);
        std::vector<uint8_t> expected = host.pixels;
        for (int32_t row = 0; row < 3; ++row)
            ReferenceInvertRow(expected.data() + 3 * 1000 * row, 1000, ChannelChoice{1, 0, 1});
        const int32_t result = host.RunThrough(
            plugin.proc, dir.prefix().c_str(),
            [offset](FilterProcFunction proc, const ImageInfo *image, RowProc *writer, RowProc *reader, const char *prefix) {
                return CallWithStackOffset(MisalignedCall{proc, 0, image, writer, reader, prefix, 0}, offset);
            });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(host.pixels, expected);
        EXPECT_EQ(host.calls.size(), 6u);
    }
}

}  // namespace

#endif
