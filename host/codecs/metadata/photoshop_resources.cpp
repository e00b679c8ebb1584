/*
 * Finds the IPTC record in a run of Photoshop resources, and wraps a bare record as such a
 * resource. The search walks from block to block by their stored sizes and checks each size
 * against the bytes left before using it.
 */
#include "host/codecs/metadata/photoshop_resources.h"

#include <cstring>

namespace {

constexpr uint16_t kIptcResource = 0x0404;
constexpr uint8_t kIptcTagMarker = 0x1C;  // each IPTC dataset starts with it

uint32_t BigEndian(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

bool FindIptc(const std::vector<uint8_t> &resources, std::vector<uint8_t> *iptc) {
    const uint8_t *p = resources.data();
    const size_t size = resources.size();
    size_t at = 0;
    while (at + 8 <= size && std::memcmp(p + at, "8BIM", 4) == 0) {
        const uint16_t id = static_cast<uint16_t>(BigEndian(p + at + 4, 2));
        // Length byte and name together take an even number of bytes: a name of 0 takes 2, of 3
        // takes 4, of 4 takes 6.
        const size_t nameBytes = (size_t{p[at + 6]} + 2) & ~size_t{1};  // length byte and name, padded
        const size_t sizeAt = at + 6 + nameBytes;
        if (sizeAt + 4 > size) return false;
        const size_t dataBytes = BigEndian(p + sizeAt, 4);
        const size_t dataAt = sizeAt + 4;
        // The check above keeps dataAt within size, so the subtraction cannot wrap, whereas adding
        // dataBytes to dataAt could where size_t has 32 bits.
        if (dataBytes > size - dataAt) return false;
        if (id == kIptcResource) {
            iptc->assign(p + dataAt, p + dataAt + dataBytes);
            return true;
        }
        at = dataAt + dataBytes + (dataBytes & 1);
    }
    return false;
}

std::vector<uint8_t> IptcAsResources(const std::vector<uint8_t> &iptc) {
    std::vector<uint8_t> block = {'8', 'B', 'I', 'M', kIptcResource >> 8, kIptcResource & 0xFF, 0, 0};
    for (int shift = 24; shift >= 0; shift -= 8) block.push_back(static_cast<uint8_t>(iptc.size() >> shift));
    block.insert(block.end(), iptc.begin(), iptc.end());
    // The pad byte is not counted in the size written above.
    if (iptc.size() & 1) block.push_back(0);
    return block;
}

bool PhotoshopResourcesOf(const std::vector<uint8_t> &block, std::vector<uint8_t> *resources) {
    if (block.size() >= 4 && std::memcmp(block.data(), "8BIM", 4) == 0) {
        *resources = block;
        return true;
    }
    if (!block.empty() && block[0] == kIptcTagMarker) {
        *resources = IptcAsResources(block);
        return true;
    }
    return false;
}
