// x64 hosts unwind through the plug-in's frames with the exception
// directory: a debugger or crash reporter walking the stack from inside a
// row routine, and a C++ exception thrown by the host's own routine and
// caught around FilterProc. Without unwind data for FilterProc both go
// wrong: its frame is taken for a leaf, the walk loses the host's frames and
// the host's callee-saved registers come back as the plug-in left them.
#include <gtest/gtest.h>

#ifdef _WIN64

#include <windows.h>

#include <vector>

#include "tests/dll/loaded_plugin.h"
#include "tests/support/temp_dir.h"

namespace {

HMODULE ModuleOf(DWORD64 address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(address), &module);
    return module;
}

// The start of the function that holds `pc`, as its unwind entry gives it;
// 0 for a leaf without one.
DWORD64 FunctionStartOf(DWORD64 pc) {
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(pc, &imageBase, nullptr);
    return function != nullptr ? imageBase + function->BeginAddress : 0;
}

// Walks the stack from here the way a debugger does: by the unwind entry of
// each frame, or as a leaf (return address on top) where there is none.
// Stops at the first frame after the plug-in's that is not the plug-in's.
struct Walk {
    int pluginFrames = 0;
    DWORD64 firstHostPcAfterPlugin = 0;
};

Walk WalkOutOfThePlugin(HMODULE plugin) {
    Walk walk;
    CONTEXT context;
    RtlCaptureContext(&context);
    for (int frame = 0; frame < 32 && context.Rip != 0; ++frame) {
        const HMODULE module = ModuleOf(context.Rip);
        if (module == plugin) {
            ++walk.pluginFrames;
        } else if (walk.pluginFrames > 0) {
            walk.firstHostPcAfterPlugin = context.Rip;
            break;
        }
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function == nullptr) {
            context.Rip = *reinterpret_cast<const DWORD64 *>(context.Rsp);
            context.Rsp += 8;
        } else {
            PVOID handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                             &establisher, nullptr);
        }
        if (ModuleOf(context.Rip) == nullptr) break;  // lost: not code of any module
    }
    return walk;
}

HMODULE walkedPlugin = nullptr;
Walk walkSeen;

int32_t WalkingReader(int32_t, int32_t, int32_t, uint8_t *, int32_t) {
    walkSeen = WalkOutOfThePlugin(walkedPlugin);
    return 0;
}
int32_t IgnoringWriter(int32_t, int32_t, int32_t, uint8_t *, int32_t) { return 0; }

__attribute__((noinline)) int32_t CallFilterForTheWalk(FilterProcFunction proc, const char *settingsDir) {
    RowProc writer = &IgnoringWriter, reader = &WalkingReader;
    const ImageInfo info{8, 1};
    return proc(0, &info, &writer, &reader, settingsDir);
}

TEST(Unwind, StackWalkFromARowRoutineReachesTheHostsCaller) {
    TempDir dir;
    LoadedPlugin plugin;
    walkedPlugin = plugin.module();
    walkSeen = Walk{};
    ASSERT_EQ(CallFilterForTheWalk(plugin.proc, dir.prefix().c_str()), 1);
    EXPECT_GT(walkSeen.pluginFrames, 0) << "the walk passed through the plug-in";
    ASSERT_NE(walkSeen.firstHostPcAfterPlugin, 0u) << "the walk got lost in the plug-in's frames";
    EXPECT_EQ(FunctionStartOf(walkSeen.firstHostPcAfterPlugin), reinterpret_cast<DWORD64>(&CallFilterForTheWalk))
        << "the frame after the plug-in's is the one that called FilterProc";
}

struct ThrownByTheReader {};

int32_t ThrowingReader(int32_t, int32_t, int32_t, uint8_t *, int32_t) { throw ThrownByTheReader{}; }

// Seven values live across the call, more than the volatile registers can
// hold, so the compiler keeps them in callee-saved ones; the catch then sees
// them exactly as the unwinder restored them.
__attribute__((noinline)) bool CalleeSavedValuesSurviveTheThrow(FilterProcFunction proc, const char *settingsDir,
                                                               uint64_t seed) {
    uint64_t a = seed * 3, b = seed * 5 + 1, c = seed * 7 + 2, d = seed * 11 + 3, e = seed * 13 + 4,
             f = seed * 17 + 5, g = seed * 19 + 6;
    asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g));
    bool caught = false;
    try {
        RowProc writer = &IgnoringWriter, reader = &ThrowingReader;
        const ImageInfo info{64, 4};
        proc(0, &info, &writer, &reader, settingsDir);
    } catch (const ThrownByTheReader &) {
        caught = true;
    }
    asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g));
    return caught && a == seed * 3 && b == seed * 5 + 1 && c == seed * 7 + 2 && d == seed * 11 + 3 &&
           e == seed * 13 + 4 && f == seed * 17 + 5 && g == seed * 19 + 6;
}

TEST(Unwind, ExceptionFromARowRoutineReachesTheHostWithItsRegisters) {
    TempDir dir;
    LoadedPlugin plugin;
    volatile uint64_t seed = 0x0123456789abcdefULL;
    EXPECT_TRUE(CalleeSavedValuesSurviveTheThrow(plugin.proc, dir.prefix().c_str(), seed));
    // The plug-in is still usable afterwards (it holds no state across rows).
    RowProc writer = &IgnoringWriter, reader = &IgnoringWriter;
    const ImageInfo info{4, 2};
    EXPECT_EQ(plugin.proc(0, &info, &writer, &reader, dir.prefix().c_str()), 1);
}

}  // namespace

#endif  // _WIN64
