/*
 * Moves EXIF and GPS directories between a TIFF file and a standalone EXIF block by rebuilding
 * them at the end of the target's bytes. The three public functions share CopyDirectory, which
 * reads through ExifBytes in the source's byte order and appends through a Writer in the target's.
 * One starts a new block, one extends a finished file and patches pointers already in it, and one
 * copies into a scratch buffer just to learn whether the copy succeeds. Offset 0 means "none" or
 * "failed" throughout, so no directory may be placed there.
 */
#include "host/codecs/tiff_exif.h"

#include <string.h>

#include <utility>

#include "host/codecs/exif_bytes.h"

namespace {

constexpr uint16_t kExifPointer = 34665, kGpsPointer = 34853, kInteropPointer = 40965;
// More than any real directory has; a bound on what a crafted one costs.
constexpr uint32_t kMostEntries = 1024;

// The bytes of one value of each TIFF type, and the size of the units
// that change with byte order (a rational is two 32-bit numbers).
uint32_t TypeBytes(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}
// A rational (5, 10) is swapped as two separate 4-byte numbers, so numerator and denominator keep
// their places; a double (12) is swapped as one 8-byte unit.
uint32_t UnitBytes(uint16_t type) { return type == 5 || type == 10 ? 4 : TypeBytes(type); }

struct Writer {
    std::vector<uint8_t> *out;
    bool bigEndian;
    void Put16(size_t at, uint16_t v) {
        (*out)[at] = static_cast<uint8_t>(bigEndian ? v >> 8 : v);
        (*out)[at + 1] = static_cast<uint8_t>(bigEndian ? v : v >> 8);
    }
    void Put32(size_t at, uint32_t v) { PutExifU32(out, at, v, bigEndian); }
    // Returns an index, not a pointer, because a later resize may move the bytes. With 13 bytes
    // held it pads to 14 and returns 14; the new bytes are zero.
    size_t Grow(size_t bytes) {
        if (out->size() % 2) out->push_back(0);  // values start on a word
        const size_t at = out->size();
        out->resize(at + bytes, 0);
        return at;
    }
};

// The bytes of `count` values of `type` from `from` to `to`, each unit
// reversed where the byte orders differ.
void CopyValues(const std::vector<uint8_t> &raw, bool bigEndian, uint64_t from, uint16_t type, uint32_t count,
                Writer *w, size_t to) {
    const uint32_t unit = UnitBytes(type), bytes = TypeBytes(type) * count;
    // Both pointers are taken after the caller's Grow, and nothing here resizes the vector, so
    // they stay valid through the copy.
    const uint8_t *in = raw.data() + from;
    uint8_t *out = w->out->data() + to;
    if (bigEndian == w->bigEndian || unit == 1) {
        memcpy(out, in, bytes);
        return;
    }
    // With 2-byte units, 01 02 03 04 becomes 02 01 04 03.
    for (uint32_t i = 0; i < bytes; i += unit)
        for (uint32_t j = 0; j < unit; ++j) out[i + j] = in[i + unit - 1 - j];
}

// The directory at `offset` copied to the end of the writer's bytes, with
// its values, the Interoperability directory it points at with it; its new
// offset, or 0 when it does not fit in the bytes it is read from. Unknown
// types are left out.
uint32_t CopyDirectory(const std::vector<uint8_t> &raw, const ExifBytes &in, uint64_t offset, Writer *w, int depth) {
    // The depth limit ends the recursion when an Interoperability pointer leads back to a
    // directory already being copied.
    if (depth > 2 || offset == 0 || !in.Holds(offset, 2)) return 0;
    const uint32_t count = in.U16(offset);
    if (count == 0 || count > kMostEntries || !in.Holds(offset + 2, uint64_t{count} * 12)) return 0;
    uint32_t kept = 0;
    // Entries are counted before anything is written, since the directory must be one contiguous
    // run with its values after it.
    for (uint32_t i = 0; i < count; ++i) kept += TypeBytes(in.U16(offset + 2 + i * 12 + 2)) != 0;
    // Count, entries and a next-directory offset that stays 0: three kept entries take 2 + 36 + 4
    // = 42 bytes.
    const size_t at = w->Grow(2 + size_t{kept} * 12 + 4);
    if (at > UINT32_MAX) return 0;
    w->Put16(at, static_cast<uint16_t>(kept));
    size_t entry = at + 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t source = offset + 2 + uint64_t{i} * 12;
        const uint16_t tag = in.U16(source), type = in.U16(source + 2);
        const uint32_t values = in.U32(source + 4);
        if (TypeBytes(type) == 0) continue;
        // Computed in 64 bits, as a large count times 8 would wrap in 32 and slip past the bounds
        // check below.
        const uint64_t bytes = uint64_t{TypeBytes(type)} * values;
        uint64_t from = source + 8;
        // Up to 4 bytes sit in the entry itself, more sit at an offset: two 16-bit values are
        // inline, three (6 bytes) are not.
        if (bytes > 4) from = in.U32(source + 8);
        if (!in.Holds(from, bytes)) return 0;
        w->Put16(entry, tag);
        w->Put16(entry + 2, type);
        w->Put32(entry + 4, values);
        // The value is an offset into the source and means nothing in the target, so the directory
        // is copied and its new offset stored. If that copy fails, the pointer becomes 0 and the
        // rest of this directory is still kept.
        if (tag == kInteropPointer && (type == 4 || type == 13) && values == 1) {
            w->Put32(entry + 8, CopyDirectory(raw, in, in.U32(source + 8), w, depth + 1));
        } else if (bytes <= 4) {
            CopyValues(raw, in.bigEndian(), from, type, values, w, entry + 8);
        } else {
            const size_t to = w->Grow(static_cast<size_t>(bytes));
            if (to > UINT32_MAX) return 0;
            CopyValues(raw, in.bigEndian(), from, type, values, w, to);
            w->Put32(entry + 8, static_cast<uint32_t>(to));
        }
        entry += 12;
    }
    return static_cast<uint32_t>(at);
}

bool IsBigEndianTiff(const std::vector<uint8_t> &bytes) { return bytes.size() >= 2 && bytes[0] == 'M'; }

bool IsClassicTiff(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 8) return false;
    const ExifBytes in(bytes, IsBigEndianTiff(bytes));
    // 42 is read in the order the mark announces: 2A 00 after "II", 00 2A after "MM". BigTIFF has
    // 43 here and is refused.
    return (memcmp(bytes.data(), "II", 2) == 0 || memcmp(bytes.data(), "MM", 2) == 0) && in.U16(2) == 42;
}

// The value offset of `tag`'s entry in the directory at `offset`, or 0.
uint64_t EntryValueAt(const ExifBytes &in, uint64_t offset, uint16_t tag) {
    const uint32_t count = in.U16(offset);
    if (count > kMostEntries || !in.Holds(offset + 2, uint64_t{count} * 12)) return 0;
    // The result is the position of the value field, not the value, so callers can read it or
    // overwrite it. For the second entry of a directory at 8 it is 8 + 2 + 12 + 8 = 30.
    for (uint32_t i = 0; i < count; ++i)
        if (in.U16(offset + 2 + i * 12) == tag) return offset + 2 + i * 12 + 8;
    return 0;
}

}  // namespace

bool ExifBlockFromTiff(const std::vector<uint8_t> &file, uint64_t exifOffset, uint64_t gpsOffset,
                       std::vector<uint8_t> *exif) {
    if (!IsClassicTiff(file)) return false;
    const bool big = IsBigEndianTiff(file);
    const ExifBytes in(file, big);
    std::vector<uint8_t> block = {file[0], file[1], 0, 0, 0, 0, 0, 0};
    Writer w{&block, big};
    w.Put16(2, 42);
    // The first directory follows the 8-byte header directly, where the Grow below places it.
    w.Put32(4, 8);
    const uint16_t pointers = static_cast<uint16_t>((exifOffset != 0) + (gpsOffset != 0));
    if (pointers == 0) return false;
    // With both pointers this takes 2 + 24 + 4 = 30 bytes at 8, so the first copied directory
    // starts at 38.
    const size_t first = w.Grow(2 + pointers * 12 + 4);
    w.Put16(first, pointers);
    size_t entry = first + 2;
    // EXIF goes before GPS because TIFF wants a directory's entries in ascending tag order.
    for (const auto &pointer : {std::make_pair(kExifPointer, exifOffset), std::make_pair(kGpsPointer, gpsOffset)}) {
        if (pointer.second == 0) continue;
        w.Put16(entry, pointer.first);
        w.Put16(entry + 2, 4);
        w.Put32(entry + 4, 1);
        const uint32_t copied = CopyDirectory(file, in, pointer.second, &w, 0);
        // The block is still local here, so a failure leaves *exif untouched.
        if (copied == 0) return false;
        w.Put32(entry + 8, copied);
        entry += 12;
    }
    *exif = std::move(block);
    return true;
}

void CopyableExifDirectories(const std::vector<uint8_t> &exif, bool *exifDirectory, bool *gpsDirectory) {
    *exifDirectory = *gpsDirectory = false;
    if (!IsClassicTiff(exif)) return;
    const ExifBytes block(exif, IsBigEndianTiff(exif));
    // The eight bytes keep the first copy away from offset 0, which would read as a failure.
    std::vector<uint8_t> scratch(8, 0);
    Writer w{&scratch, false};
    for (const uint16_t tag : {kExifPointer, kGpsPointer}) {
        const uint64_t source = EntryValueAt(block, block.U32(4), tag);
        const bool copied = source != 0 && CopyDirectory(exif, block, block.U32(source), &w, 0) != 0;
        *(tag == kExifPointer ? exifDirectory : gpsDirectory) = copied;
    }
}

bool AppendExifToTiff(const std::vector<uint8_t> &exif, size_t page, std::vector<uint8_t> *file) {
    if (!IsClassicTiff(exif) || !IsClassicTiff(*file) || IsBigEndianTiff(*file)) return false;
    const ExifBytes block(exif, IsBigEndianTiff(exif));
    const ExifBytes written(*file, false);
    uint64_t directory = written.U32(4);
    // The next directory's offset follows the last entry, and 0 ends the chain, so a page number
    // past the last page ends with 0 too.
    for (size_t i = 0; i < page && directory != 0; ++i) {
        const uint32_t count = written.U16(directory);
        directory = written.U32(directory + 2 + uint64_t{count} * 12);
    }
    if (directory == 0) return false;
    const uint64_t first = block.U32(4);
    const size_t original = file->size();
    Writer w{file, false};
    bool any = false;
    for (const uint16_t tag : {kExifPointer, kGpsPointer}) {
        const uint64_t source = EntryValueAt(block, first, tag);
        const uint64_t target = EntryValueAt(written, directory, tag);
        // Without a pointer entry in the page there is nowhere to store the offset: the directory
        // is patched in place and cannot gain entries.
        if (source == 0 || target == 0) continue;
        const uint32_t copied = CopyDirectory(exif, block, block.U32(source), &w, 0);
        if (copied == 0) continue;
        w.Put32(static_cast<size_t>(target), copied);
        any = true;
    }
    // Removes what failed copies had already appended.
    if (!any) file->resize(original);
    return any;
}
