#include "host/codecs/shared/jpeg_frame_size.h"

#include <stddef.h>

namespace {

uint32_t BigEndian16(const std::vector<uint8_t> &bytes, size_t at) { return (bytes[at] << 8) | bytes[at + 1]; }

// SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameHeader(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM, RST0 to RST7, SOI.
bool StandsAlone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

}  // namespace

bool ReadJpegFrameSize(const std::vector<uint8_t> &bytes, uint32_t *width, uint32_t *height) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    size_t at = 2;
    // Each step moves on by at least two bytes, so the walk ends.
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return false;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (StandsAlone(marker)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;
        const size_t length = BigEndian16(bytes, at + 2);
        if (length < 2 || length > bytes.size() - at - 2) return false;
        if (IsFrameHeader(marker)) {
            if (length < 7) return false;
            *height = BigEndian16(bytes, at + 5);
            *width = BigEndian16(bytes, at + 7);
            return true;
        }
        at += 2 + length;
    }
    return false;
}
