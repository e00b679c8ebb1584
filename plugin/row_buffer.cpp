/*
 * Sizes, allocates and frees the buffer for one row. RowBufferBytes must accept a width before its
 * result goes to ObtainRowBuffer, and the pointer that returns goes back to ReleaseRowBuffer,
 * which recovers the memory handle from it.
 */
#include "plugin/row_buffer.h"

#include "plugin/pixel_layout.h"
#include "plugin/win32_api.h"
#include "plugin/zk_rev.h"

namespace {

// Computed in 64 bits so the sum cannot wrap: 715827849 pixels give exactly 2147483647, one more
// gives 2147483650.
constexpr int64_t BytesFor(int64_t width) { return kBytesPerPixel * width + ZK_REV_ROW_SPARE_BYTES; }

// The header's widest image is the widest one whose buffer can be counted.
static_assert(BytesFor(ZK_REV_MAX_WIDTH) <= INT32_MAX && BytesFor(int64_t{ZK_REV_MAX_WIDTH} + 1) > INT32_MAX,
              "ZK_REV_MAX_WIDTH follows from the spare bytes");

}  // namespace

int64_t RowBufferBytes(int32_t width) {
    const int64_t bytes = BytesFor(width);
    return bytes < 0 || bytes > INT32_MAX ? -1 : bytes;
}

uint8_t *ObtainRowBuffer(int32_t bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<size_t>(bytes));
    if (block == nullptr) return nullptr;
    auto *buffer = static_cast<uint8_t *>(GlobalLock(block));
    // The caller would see only null and could never free the block.
    if (buffer == nullptr) GlobalFree(block);
    return buffer;
}

void ReleaseRowBuffer(uint8_t *buffer) {
    HGLOBAL block = GlobalHandle(buffer);
    GlobalUnlock(block);
    GlobalFree(block);
}
