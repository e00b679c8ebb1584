#include "plugin/zk_rev.h"

namespace {
const char kTitle[8] = "Reverse";
constexpr int32_t kNumberA = 1;
constexpr int32_t kNumberB = 10;
}  // namespace

extern "C" int32_t ZK_REV_CALL FilterGetTitle(uintptr_t, char *title, int32_t *numberA,
                                              int32_t *numberB) {
    // Exactly the 8 bytes of the title and its zero; the host's buffer after
    // them is left as it was.
    for (int i = 0; i < static_cast<int>(sizeof kTitle); ++i) title[i] = kTitle[i];
    *numberA = kNumberA;
    *numberB = kNumberB;
    return 1;
}
