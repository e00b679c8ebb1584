// The one row buffer of a FilterProc call: room for a row of 3 bytes per
// pixel and the interface's spare bytes behind it, zero-filled, from global
// memory.
#ifndef ZK_REV_ROW_BUFFER_H
#define ZK_REV_ROW_BUFFER_H

#include <stdint.h>

// The buffer's size for `width` pixels, or -1 when 3 * width + the spare
// bytes is negative or does not fit in a signed 32-bit count: such a width
// would wrap into a buffer far smaller than the row the host then writes
// into it.
int64_t RowBufferBytes(int32_t width);

// A zero-filled, locked block of `bytes` bytes, or null.
uint8_t *ObtainRowBuffer(int32_t bytes);
void ReleaseRowBuffer(uint8_t *buffer);

#endif
