#include "plugin/row_buffer.h"

#include "plugin/pixel_layout.h"
#include "plugin/win32_api.h"

int64_t RowBufferBytes(int32_t width) {
    const int64_t bytes = int64_t{kBytesPerPixel} * width + kRowBufferSpareBytes;
    return bytes < 0 || bytes > INT32_MAX ? -1 : bytes;
}

uint8_t *ObtainRowBuffer(int32_t bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<size_t>(bytes));
    if (block == nullptr) return nullptr;
    auto *buffer = static_cast<uint8_t *>(GlobalLock(block));
    if (buffer == nullptr) GlobalFree(block);
    return buffer;
}

void ReleaseRowBuffer(uint8_t *buffer) {
    HGLOBAL block = GlobalHandle(buffer);
    GlobalUnlock(block);
    GlobalFree(block);
}
