// The PE header reader over bytes: what it tells apart, and headers whose
// offsets point outside the bytes, up to the largest a 32-bit size_t holds.
#include "host/plugin_host/pe_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 512-byte file: DOS header, e_lfanew, then "PE\0\0" and the file header.
std::vector<uint8_t> PeFile(uint32_t peOffset, uint16_t machine, uint16_t characteristics) {
    std::vector<uint8_t> b(512, 0);
    b[0] = 'M';
    b[1] = 'Z';
    std::memcpy(&b[0x3C], &peOffset, 4);
    if (uint64_t{peOffset} + 24 <= b.size()) {
        std::memcpy(&b[peOffset], "PE\0\0", 4);
        std::memcpy(&b[peOffset + 4], &machine, 2);
        std::memcpy(&b[peOffset + 22], &characteristics, 2);
    }
    return b;
}

struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    size_t size;  // bytes given to the reader, from the start
    PeKind kind;
    uint16_t machine;
};

TEST(PeHeader, TellsDllsProgramsAndOtherFilesApart) {
    const std::vector<uint8_t> dll32 = PeFile(0x80, kMachineI386, 0x2102);
    const std::vector<uint8_t> dll64 = PeFile(0x80, kMachineAmd64, 0x2022);
    const std::vector<uint8_t> program = PeFile(0x80, kMachineI386, 0x0102);
    std::vector<uint8_t> noMz = dll32;
    noMz[0] = 'N';
    std::vector<uint8_t> noSignature = dll32;
    noSignature[0x81] = 'X';
    const Case cases[] = {
        {"32-bit DLL", dll32, dll32.size(), PeKind::Dll, kMachineI386},
        {"64-bit DLL", dll64, dll64.size(), PeKind::Dll, kMachineAmd64},
        {"program", program, program.size(), PeKind::Program, kMachineI386},
        {"no MZ", noMz, noMz.size(), PeKind::NotPe, 0},
        {"no PE signature", noSignature, noSignature.size(), PeKind::NotPe, 0},
        {"shorter than a DOS header", dll32, 63, PeKind::NotPe, 0},
        {"cut inside the signature", dll32, 0x82, PeKind::NotPe, 0},
        {"cut before the characteristics", dll32, 0x80 + 23, PeKind::NotPe, 0},
        {"just long enough", dll32, 0x80 + 24, PeKind::Dll, kMachineI386},
        {"e_lfanew past the end", PeFile(600, kMachineI386, 0x2102), 512, PeKind::NotPe, 0},
        {"e_lfanew at the last byte", PeFile(511, kMachineI386, 0x2102), 512, PeKind::NotPe, 0},
        {"e_lfanew 0xFFFFFFFF", PeFile(0xFFFFFFFF, kMachineI386, 0x2102), 512, PeKind::NotPe, 0},
    };
    for (const Case &c : cases) {
        const PeHeader header = ReadPeHeader(c.bytes.data(), c.size);
        EXPECT_EQ(header.kind, c.kind) << c.name;
        EXPECT_EQ(header.machine, c.machine) << c.name;
    }
}

// e_lfanew = 0xFFFFFFFC plus the 4 bytes of the signature is 0 in a 32-bit
// size_t: a check written as an addition lets it through, and the reader
// then takes the 4 bytes before the buffer for the signature. Here they
// are "PE\0\0", and the file's own first bytes would serve as the header.
TEST(PeHeader, RefusesAnOffsetThatWrapsAround) {
    for (const uint32_t peOffset : {0xFFFFFFFCu, 0xFFFFFFFEu, 0xFFFFFFE8u}) {
        std::vector<uint8_t> file = PeFile(peOffset, kMachineI386, 0x2102);
        file[18] = 0x02;
        file[19] = 0x21;  // what would be read as the characteristics: a DLL
        std::vector<uint8_t> storage(4 + file.size());
        std::memcpy(storage.data(), "PE\0\0", 4);
        std::memcpy(storage.data() + 4, file.data(), file.size());
        const PeHeader header = ReadPeHeader(storage.data() + 4, file.size());
        EXPECT_EQ(header.kind, PeKind::NotPe) << std::hex << peOffset;
    }
}

}  // namespace
