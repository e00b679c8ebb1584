// What filterhost reads from a plug-in file's headers before the loader
// sees it, so that a refusal can be named: whether it is a PE image at
// all, a DLL or a program, and which processor it was built for.
// A pure function over the file's first bytes; any bytes are safe.
#ifndef FILTERHOST_PE_HEADER_H
#define FILTERHOST_PE_HEADER_H

#include <cstddef>
#include <cstdint>

enum class PeKind { NotPe, Program, Dll };

struct PeHeader {
    PeKind kind = PeKind::NotPe;
    uint16_t machine = 0;  // IMAGE_FILE_MACHINE_*, when a PE image
};

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;

PeHeader ReadPeHeader(const uint8_t *bytes, size_t size);

#endif
