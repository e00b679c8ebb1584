/*
 * Hands one format row between threads through an atomic pointer.
 */
#include "host/codecs/model/nested_coder.h"

#include <atomic>

namespace {
std::atomic<const ImageFormatRow *> nestedRow{nullptr};
}

// Release pairs with NestedCoder()'s acquire: a reader seeing the pointer sees the row filled in
// before it.
void SetNestedCoder(const ImageFormatRow *row) { nestedRow.store(row, std::memory_order_release); }

const ImageFormatRow *NestedCoder() { return nestedRow.load(std::memory_order_acquire); }
