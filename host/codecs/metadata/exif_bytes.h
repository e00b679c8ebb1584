// 16- and 32-bit values of an EXIF block (a TIFF structure) in the block's
// own byte order, "II" little-endian or "MM" big-endian. Reads outside the
// block yield zero; callers check ranges first with Holds, which is safe for
// any offset and length an attacker can write.
#ifndef FILTERHOST_EXIF_BYTES_H
#define FILTERHOST_EXIF_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The bytes of one value of a TIFF field type (BYTE to IFD), or 0 for a
// type the format does not define.
inline uint32_t ExifTypeBytes(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

class ExifBytes {
public:
    ExifBytes(const std::vector<uint8_t> &bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    bool bigEndian() const { return bigEndian_; }
    uint64_t size() const { return bytes_.size(); }

    // True when `length` bytes at `offset` lie inside the block.
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= size() && length <= size() - offset; }

    uint16_t U16(uint64_t offset) const {
        if (!Holds(offset, 2)) return 0;
        const uint16_t a = bytes_[offset], b = bytes_[offset + 1];
        return static_cast<uint16_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a);
    }
    uint32_t U32(uint64_t offset) const {
        if (!Holds(offset, 4)) return 0;
        const uint32_t a = U16(offset), b = U16(offset + 2);
        return bigEndian_ ? (a << 16) | b : (b << 16) | a;
    }

private:
    const std::vector<uint8_t> &bytes_;
    bool bigEndian_;
};

// Writes `value` at `offset`, which the caller has checked, in the given order.
inline void PutExifU32(std::vector<uint8_t> *bytes, size_t offset, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        (*bytes)[offset + i] = static_cast<uint8_t>(value >> shift);
    }
}

#endif
