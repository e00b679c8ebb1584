#include "host/plugin_host/pe_header.h"

#include <cstring>

namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kNewHeaderOffsetAt = 0x3C;  // e_lfanew
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr size_t kMachineAt = 4;               // from the signature
constexpr size_t kCharacteristicsAt = 22;
constexpr uint16_t kFileDll = 0x2000;          // IMAGE_FILE_DLL

// The field at base + offset, when it lies wholly inside the bytes. Written
// as subtractions from `size`, which cannot wrap, because `base` comes from
// the file and may be anything up to 0xFFFFFFFF, as wide as a 32-bit size_t.
template <typename T>
bool Field(const uint8_t *bytes, size_t size, size_t base, size_t offset, T *value) {
    if (base > size || offset > size - base || sizeof(T) > size - base - offset) return false;
    std::memcpy(value, bytes + base + offset, sizeof(T));
    return true;
}

}  // namespace

PeHeader ReadPeHeader(const uint8_t *bytes, size_t size) {
    PeHeader header;
    uint32_t peOffset = 0, signature = 0;
    uint16_t machine = 0, characteristics = 0;
    if (size < kDosHeaderSize || bytes[0] != 'M' || bytes[1] != 'Z' ||
        !Field(bytes, size, 0, kNewHeaderOffsetAt, &peOffset) || !Field(bytes, size, peOffset, 0, &signature) ||
        signature != kPeSignature || !Field(bytes, size, peOffset, kMachineAt, &machine) ||
        !Field(bytes, size, peOffset, kCharacteristicsAt, &characteristics))
        return header;
    header.kind = characteristics & kFileDll ? PeKind::Dll : PeKind::Program;
    header.machine = machine;
    return header;
}
