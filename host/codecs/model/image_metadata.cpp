/*
 * Sorts an ICC profile by the colour space in its header, once its length, stated size and
 * signature agree.
 */
#include "host/codecs/model/image_metadata.h"

#include <cstring>

namespace {

// An ICC profile's header is 128 bytes; its first four give the size.
constexpr size_t kProfileHeaderBytes = 128;

uint32_t BigEndian32(const uint8_t *p) {
    // Bytes 00 00 02 0C give 524.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

ProfileColourSpace ColourSpaceOf(const std::vector<uint8_t> &profile) {
    // The length test comes first because the later ones read fixed offsets inside the header. A
    // stated size that differs either way makes the profile Invalid.
    if (profile.size() < kProfileHeaderBytes || BigEndian32(profile.data()) != profile.size() ||
        std::memcmp(profile.data() + 36, "acsp", 4) != 0)
        return ProfileColourSpace::Invalid;
    const uint8_t *space = profile.data() + 16;
    if (std::memcmp(space, "RGB ", 4) == 0) return ProfileColourSpace::Rgb;
    if (std::memcmp(space, "GRAY", 4) == 0) return ProfileColourSpace::Grey;
    if (std::memcmp(space, "CMYK", 4) == 0) return ProfileColourSpace::Cmyk;
    return ProfileColourSpace::Other;
}
