#include <type_traits>

#include "plugin/zk_rev.h"

static_assert(std::is_same<decltype(&FilterGetTitle), FilterGetTitleFunction>::value,
              "hosts call FilterGetTitle through FilterGetTitleFunction");

namespace {
const char kTitle[] = "Reverse";
static_assert(sizeof kTitle == ZK_REV_TITLE_SIZE, "the title is exactly ZK_REV_TITLE_SIZE bytes");
}  // namespace

extern "C" int32_t ZK_REV_CALL FilterGetTitle(uintptr_t, char *title, int32_t *numberA,
                                              int32_t *numberB) {
    // Exactly the bytes of the title and its zero; the host's buffer after
    // them is left as it was.
    for (int i = 0; i < ZK_REV_TITLE_SIZE; ++i) title[i] = kTitle[i];
    *numberA = ZK_REV_NUMBER_A;
    *numberB = ZK_REV_NUMBER_B;
    return 1;
}
