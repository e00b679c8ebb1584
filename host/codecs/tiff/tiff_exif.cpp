#include "host/codecs/tiff/tiff_exif.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "host/codecs/metadata/exif_bytes.h"

namespace {

constexpr uint16_t kExifPointer = 34665, kGpsPointer = 34853, kInteropPointer = 40965;
// More than any real directory has; a bound on what a crafted one costs.
constexpr uint32_t kMostEntries = 1024;

// The size of the units that change with byte order (a rational is two
// 32-bit numbers).
uint32_t UnitBytes(uint16_t type) { return type == 5 || type == 10 ? 4 : ExifTypeBytes(type); }

// The bytes read, of a TIFF file or of an EXIF block, in their byte order;
// reads outside them yield zero, as ExifBytes's do.
class Values {
public:
    Values(ByteSource &in, bool bigEndian) : in_(&in), bigEndian_(bigEndian) {}
    bool bigEndian() const { return bigEndian_; }
    bool Holds(uint64_t offset, uint64_t length) const {
        const uint64_t size = in_->size();
        return offset <= size && length <= size - offset;
    }
    bool Read(uint64_t offset, void *into, size_t n) const {
        return Holds(offset, n) && in_->ReadAt(offset, into, n) == static_cast<int64_t>(n);
    }
    uint16_t U16(uint64_t offset) const {
        uint8_t b[2];
        if (!Read(offset, b, 2)) return 0;
        return static_cast<uint16_t>(bigEndian_ ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0]);
    }
    uint32_t U32(uint64_t offset) const {
        const uint32_t a = U16(offset), b = U16(offset + 2);
        return bigEndian_ ? (a << 16) | b : (b << 16) | a;
    }

private:
    ByteSource *in_;
    bool bigEndian_;
};

// Bytes being written that land at offset `base` of their file: the
// offsets written into them count from the file's start.
struct Writer {
    std::vector<uint8_t> *out;
    bool bigEndian;
    uint64_t base = 0;
    void Put16(size_t at, uint16_t v) {
        (*out)[at] = static_cast<uint8_t>(bigEndian ? v >> 8 : v);
        (*out)[at + 1] = static_cast<uint8_t>(bigEndian ? v : v >> 8);
    }
    void Put32(size_t at, uint32_t v) { PutExifU32(out, at, v, bigEndian); }
    size_t Grow(size_t bytes) {
        if ((base + out->size()) % 2) out->push_back(0);  // values start on a word
        const size_t at = out->size();
        out->resize(at + bytes, 0);
        return at;
    }
    // Where `at` lands in the file; 0 past what a 32-bit offset reaches.
    uint32_t Offset(size_t at) const { return base + at > UINT32_MAX ? 0 : static_cast<uint32_t>(base + at); }
};

// The bytes of `count` values of `type` from `from` to `to`, each unit
// reversed where the byte orders differ.
void CopyValues(const Values &in, uint64_t from, uint16_t type, uint32_t count, Writer *w, size_t to) {
    const uint32_t unit = UnitBytes(type), bytes = ExifTypeBytes(type) * count;
    uint8_t *out = w->out->data() + to;
    if (!in.Read(from, out, bytes)) return;
    if (in.bigEndian() == w->bigEndian || unit == 1) return;
    for (uint32_t i = 0; i < bytes; i += unit) std::reverse(out + i, out + i + unit);
}

// The directory at `offset` copied to the end of the writer's bytes, with
// its values, the Interoperability directory it points at with it; its new
// offset, or 0 when it does not fit in the bytes it is read from (or would
// land past a 32-bit offset). Unknown types are left out.
uint32_t CopyDirectory(const Values &in, uint64_t offset, Writer *w, int depth) {
    if (depth > 2 || offset == 0 || !in.Holds(offset, 2)) return 0;
    const uint32_t count = in.U16(offset);
    if (count == 0 || count > kMostEntries || !in.Holds(offset + 2, uint64_t{count} * 12)) return 0;
    std::vector<uint8_t> entries(size_t{count} * 12);
    if (!in.Read(offset + 2, entries.data(), entries.size())) return 0;
    BytesInMemory entryBytes(entries);
    const Values e(entryBytes, in.bigEndian());
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) kept += ExifTypeBytes(e.U16(i * 12 + 2)) != 0;
    const size_t at = w->Grow(2 + size_t{kept} * 12 + 4);
    if (w->Offset(at) == 0) return 0;
    w->Put16(at, static_cast<uint16_t>(kept));
    size_t entry = at + 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t source = uint64_t{i} * 12;
        const uint16_t tag = e.U16(source), type = e.U16(source + 2);
        const uint32_t values = e.U32(source + 4);
        if (ExifTypeBytes(type) == 0) continue;
        const uint64_t bytes = uint64_t{ExifTypeBytes(type)} * values;
        if (bytes <= 4) {
            w->Put16(entry, tag);
            w->Put16(entry + 2, type);
            w->Put32(entry + 4, values);
            if (tag == kInteropPointer && (type == 4 || type == 13) && values == 1)
                w->Put32(entry + 8, CopyDirectory(in, e.U32(source + 8), w, depth + 1));
            else
                CopyValues(e, source + 8, type, values, w, entry + 8);
        } else {
            const uint64_t from = e.U32(source + 8);
            if (!in.Holds(from, bytes)) return 0;
            const size_t to = w->Grow(static_cast<size_t>(bytes));
            if (w->Offset(to) == 0) return 0;
            CopyValues(in, from, type, values, w, to);
            w->Put16(entry, tag);
            w->Put16(entry + 2, type);
            w->Put32(entry + 4, values);
            w->Put32(entry + 8, w->Offset(to));
        }
        entry += 12;
    }
    return w->Offset(at);
}

// "II" or "MM", then 42, in the first 8 bytes; *bigEndian which.
bool IsClassicTiff(ByteSource &bytes, bool *bigEndian) {
    uint8_t head[4];
    if (bytes.ReadAt(0, head, 4) != 4 || bytes.size() < 8) return false;
    *bigEndian = head[0] == 'M';
    const Values in(bytes, *bigEndian);
    return (memcmp(head, "II", 2) == 0 || memcmp(head, "MM", 2) == 0) && in.U16(2) == 42;
}

// The value offset of `tag`'s entry in the directory at `offset`, or 0.
uint64_t EntryValueAt(const Values &in, uint64_t offset, uint16_t tag) {
    const uint32_t count = in.U16(offset);
    if (count > kMostEntries || !in.Holds(offset + 2, uint64_t{count} * 12)) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (in.U16(offset + 2 + i * 12) == tag) return offset + 2 + i * 12 + 8;
    return 0;
}

}  // namespace

bool ExifBlockFromTiff(ByteSource &file, uint64_t exifOffset, uint64_t gpsOffset, std::vector<uint8_t> *exif) {
    bool big = false;
    if (!IsClassicTiff(file, &big)) return false;
    const Values in(file, big);
    std::vector<uint8_t> block = {static_cast<uint8_t>(big ? 'M' : 'I'), static_cast<uint8_t>(big ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
    Writer w{&block, big};
    w.Put16(2, 42);
    w.Put32(4, 8);
    const uint16_t pointers = static_cast<uint16_t>((exifOffset != 0) + (gpsOffset != 0));
    if (pointers == 0) return false;
    const size_t first = w.Grow(2 + pointers * 12 + 4);
    w.Put16(first, pointers);
    size_t entry = first + 2;
    for (const auto &pointer : {std::make_pair(kExifPointer, exifOffset), std::make_pair(kGpsPointer, gpsOffset)}) {
        if (pointer.second == 0) continue;
        w.Put16(entry, pointer.first);
        w.Put16(entry + 2, 4);
        w.Put32(entry + 4, 1);
        const uint32_t copied = CopyDirectory(in, pointer.second, &w, 0);
        if (copied == 0) return false;
        w.Put32(entry + 8, copied);
        entry += 12;
    }
    *exif = std::move(block);
    return true;
}

bool ExifDirectoriesForTiff(const std::vector<uint8_t> &exif, uint64_t at, std::vector<uint8_t> *bytes,
                            uint64_t *exifOffset, uint64_t *gpsOffset) {
    bytes->clear();
    *exifOffset = *gpsOffset = 0;
    BytesInMemory blockBytes(exif);
    bool big = false;
    if (!IsClassicTiff(blockBytes, &big)) return false;
    const Values block(blockBytes, big);
    const uint64_t first = block.U32(4);
    Writer w{bytes, false, at};
    for (const uint16_t tag : {kExifPointer, kGpsPointer}) {
        const uint64_t source = EntryValueAt(block, first, tag);
        if (source == 0) continue;
        const size_t before = bytes->size();
        const uint32_t copied = CopyDirectory(block, block.U32(source), &w, 0);
        if (copied == 0) {
            bytes->resize(before);  // what a directory that does not fit left behind
            continue;
        }
        *(tag == kExifPointer ? exifOffset : gpsOffset) = copied;
    }
    if (*exifOffset == 0 && *gpsOffset == 0) bytes->clear();
    return !bytes->empty();
}
