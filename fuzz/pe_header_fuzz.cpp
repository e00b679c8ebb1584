// filterhost's PE header reader on arbitrary bytes, held against a reading
// of the same fields done here in 64-bit arithmetic, where no offset the
// file can name wraps around.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/plugin_host/pe_header.h"

namespace {

template <typename T>
bool At(const uint8_t *data, size_t size, uint64_t at, T *value) {
    if (at + sizeof(T) > size) return false;
    std::memcpy(value, data + at, sizeof(T));
    return true;
}

PeHeader Expected(const uint8_t *data, size_t size) {
    PeHeader header;
    uint32_t peOffset = 0, signature = 0;
    uint16_t machine = 0, characteristics = 0;
    if (size < 64 || data[0] != 'M' || data[1] != 'Z' || !At(data, size, 0x3C, &peOffset) ||
        !At(data, size, peOffset, &signature) || signature != 0x00004550 ||
        !At(data, size, uint64_t{peOffset} + 4, &machine) || !At(data, size, uint64_t{peOffset} + 22, &characteristics))
        return header;
    header.kind = characteristics & 0x2000 ? PeKind::Dll : PeKind::Program;
    header.machine = machine;
    return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const PeHeader got = ReadPeHeader(data, size);
    const PeHeader want = Expected(data, size);
    if (got.kind != want.kind || got.machine != want.machine) std::abort();
    return 0;
}
