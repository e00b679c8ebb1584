#include "host/codecs/tiff/tiff_exif.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "host/codecs/metadata/exif_bytes.h"
#include "host/codecs/metadata/exif_first_directory.h"
#include "host/codecs/tiff/tiff_exif_places.h"

namespace {

constexpr uint16_t kExifPointer = kExifPointerTag, kGpsPointer = kGpsPointerTag, kInteropPointer = 40965;
constexpr uint16_t kMakerNote = 37500;
// More than any real directory has; a bound on what a crafted one costs.
constexpr uint32_t kMostEntries = 1024;
// Far more than any EXIF value (a maker note takes some 100 KB), and a
// bound on what a file of several gigabytes can make us copy.
constexpr uint64_t kMostValueBytes = uint64_t{16} << 20;

// The size of the units that change with byte order (a rational is two
// 32-bit numbers).
uint32_t UnitBytes(uint16_t type) { return type == 5 || type == 10 ? 4 : ExifTypeBytes(type); }

// How a directory is laid out: classic TIFF's 2-byte count and 12-byte
// entries with 4 bytes of value, or BigTIFF's 8-byte count and 20-byte
// entries with 8.
struct Layout {
    uint32_t countBytes, entryBytes, valueBytes;
};
constexpr Layout kClassic{2, 12, 4}, kBig{8, 20, 8};
constexpr uint16_t kLong8 = 16, kIfd8 = 18;

// The bytes read, of a TIFF file or of an EXIF block, in their byte order;
// reads outside them yield zero, as ExifBytes's do.
class Values {
public:
    Values(ByteSource &in, bool bigEndian, Layout layout = kClassic)
        : in_(&in), bigEndian_(bigEndian), layout_(layout) {}
    bool bigEndian() const { return bigEndian_; }
    const Layout &layout() const { return layout_; }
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
    uint64_t U64(uint64_t offset) const {
        const uint64_t a = U32(offset), b = U32(offset + 4);
        return bigEndian_ ? (a << 32) | b : (b << 32) | a;
    }
    // A count or offset of the layout's width.
    uint64_t Wide(uint64_t offset, uint32_t bytes) const {
        return bytes == 8 ? U64(offset) : bytes == 4 ? U32(offset) : U16(offset);
    }

private:
    ByteSource *in_;
    bool bigEndian_;
    Layout layout_;
};

// Bytes being written that land at offset `base` of their file: the
// offsets written into them count from the file's start. Always classic
// TIFF, as an EXIF block and a page's EXIF directories are written.
struct Writer {
    std::vector<uint8_t> *out;
    bool bigEndian;
    uint64_t base = 0;
    int directories = 0;  // copied so far: a bound on what crafted pointers cost
    // The offset of the maker note in the bytes read when the file being
    // written holds the note at that same offset already; 0 when not.
    uint64_t makerNoteInPlace = 0;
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
// The EXIF, GPS and Interoperability directories of one block, and a few
// to spare.
constexpr int kMostDirectories = 8;

// The bytes of `count` values of `type` from `from` to `to`, each unit
// reversed where the byte orders differ.
void CopyValues(const Values &in, uint64_t from, uint16_t type, uint32_t count, Writer *w, size_t to) {
    const uint32_t unit = UnitBytes(type), bytes = ExifTypeBytes(type) * count;
    uint8_t *out = w->out->data() + to;
    if (!in.Read(from, out, bytes)) return;
    if (in.bigEndian() == w->bigEndian || unit == 1) return;
    for (uint32_t i = 0; i < bytes; i += unit) std::reverse(out + i, out + i + unit);
}

uint32_t NoteU32(const uint8_t *p, bool bigEndian) {
    return bigEndian ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                     : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// A maker note, moved from offset `from` of its TIFF structure to `to` of
// another: the offsets in its directory moved with it, where they count
// from the start of the structure (Canon's note is a bare directory
// written so, Sony's and Panasonic's the same after a 12-byte signature).
// Only a note whose every value lands inside it, after its directory,
// when read so is changed: one with a TIFF header of its own (Nikon's) or
// whose offsets count from the note itself (Olympus's, Fujifilm's) does
// not move its values when moved, and is left as it is. The note keeps
// the byte order it was written in, which may not be its structure's
// (a big-endian EXIF's note, written into a little-endian TIFF file).
bool RebaseMakerNote(uint8_t *note, uint64_t size, uint64_t from, uint64_t to, bool bigEndian);

void RebaseMakerNote(uint8_t *note, uint64_t size, uint64_t from, uint64_t to, const Values &in) {
    if (from != to && !RebaseMakerNote(note, size, from, to, in.bigEndian()))
        RebaseMakerNote(note, size, from, to, !in.bigEndian());
}

// True when the note is of that kind in that byte order (and so changed).
bool RebaseMakerNote(uint8_t *note, uint64_t size, uint64_t from, uint64_t to, bool bigEndian) {
    for (const uint64_t start : {uint64_t{0}, uint64_t{12}}) {
        if (start + 2 > size) return false;
        const uint32_t count = bigEndian ? note[start] << 8 | note[start + 1] : note[start + 1] << 8 | note[start];
        const uint64_t end = start + 2 + uint64_t{count} * 12;
        if (count == 0 || count > kMostEntries || end + 4 > size) continue;
        std::vector<uint64_t> offsets;  // of the entries' value offsets in the note
        bool absolute = true;
        for (uint32_t i = 0; i < count && absolute; ++i) {
            const uint8_t *entry = note + start + 2 + i * 12;
            const uint16_t type = static_cast<uint16_t>(bigEndian ? entry[2] << 8 | entry[3] : entry[3] << 8 | entry[2]);
            const uint64_t bytes = uint64_t{ExifTypeBytes(type)} * NoteU32(entry + 4, bigEndian);
            if (ExifTypeBytes(type) == 0) absolute = false;
            if (bytes <= 4) continue;
            const uint64_t at = NoteU32(entry + 8, bigEndian);
            absolute = at >= from + end && at - from <= size && bytes <= size - (at - from);
            offsets.push_back(start + 2 + i * 12 + 8);
        }
        if (!absolute || offsets.empty()) continue;
        if (to + size > UINT32_MAX) return true;  // the values would be out of reach as they are
        for (const uint64_t at : offsets) {
            const uint64_t moved = NoteU32(note + at, bigEndian) - from + to;
            for (int b = 0; b < 4; ++b)
                note[at + b] = static_cast<uint8_t>(moved >> (bigEndian ? 24 - 8 * b : 8 * b));
        }
        return true;
    }
    return false;
}

// One entry of a directory being copied: its values lie at `from` in the
// bytes it is read from (inside the entry, or where it points).
struct Entry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    uint64_t from = 0;
    uint64_t target = 0;  // a pointer's: the directory it points at
};

bool IsPointer(const Entry &e) {
    return (e.tag == kInteropPointer || e.tag == kExifPointer || e.tag == kGpsPointer) && e.count == 1 &&
           (e.type == 4 || e.type == 13 || e.type == kLong8 || e.type == kIfd8);
}

// The entries of the directory at `offset` that `keep` chooses, or false
// when it does not fit in the bytes it is read from. Entries of types that
// classic TIFF lacks (BigTIFF's 64-bit ones, but for pointers) and values
// of more than 4 GiB are left out.
template <typename Keep>
bool ReadEntries(const Values &in, uint64_t offset, Keep keep, std::vector<Entry> *entries) {
    const Layout &l = in.layout();
    if (offset == 0 || !in.Holds(offset, l.countBytes)) return false;
    const uint64_t count = in.Wide(offset, l.countBytes);
    if (count == 0 || count > kMostEntries || !in.Holds(offset + l.countBytes, count * l.entryBytes)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = offset + l.countBytes + i * l.entryBytes;
        Entry e;
        e.tag = in.U16(at);
        e.type = in.U16(at + 2);
        const uint64_t values = in.Wide(at + 4, l.valueBytes);
        if (values > UINT32_MAX || !keep(e.tag)) continue;
        e.count = static_cast<uint32_t>(values);
        const bool pointer = IsPointer(e);
        const uint64_t bytes = pointer ? 0 : uint64_t{ExifTypeBytes(e.type)} * e.count;
        if (!pointer && bytes == 0) continue;
        e.from = bytes <= l.valueBytes ? at + 4 + l.valueBytes : in.Wide(at + 4 + l.valueBytes, l.valueBytes);
        if (pointer) e.target = e.type == kLong8 || e.type == kIfd8 ? in.U64(e.from) : in.U32(e.from);
        if (!pointer && (bytes > kMostValueBytes || !in.Holds(e.from, bytes))) return false;
        entries->push_back(e);
    }
    return true;
}

uint32_t CopyDirectory(const Values &in, uint64_t offset, Writer *w, int depth);

// `entries` as a directory at the end of the writer's bytes, their values
// with them and the directories they point at after; its offset, or 0
// when a value does not fit. A pointer whose directory does not fit is
// left out of it, with what its copy left behind, and *dropped (when
// given) says so.
uint32_t WriteEntries(const Values &in, const std::vector<Entry> &entries, Writer *w, int depth,
                      bool *dropped = nullptr) {
    const size_t at = w->Grow(2 + entries.size() * 12 + 4);
    if (w->Offset(at) == 0) return 0;
    size_t entry = at + 2;
    for (const Entry &e : entries) {
        if (IsPointer(e)) {
            const size_t before = w->out->size();
            const uint32_t copied = CopyDirectory(in, e.target, w, depth + 1);
            if (copied == 0) {
                w->out->resize(before);
                if (dropped != nullptr) *dropped = true;
                continue;
            }
            w->Put16(entry + 2, 4);
            w->Put32(entry + 4, 1);
            w->Put32(entry + 8, copied);
        } else {
            const uint64_t bytes = uint64_t{ExifTypeBytes(e.type)} * e.count;
            size_t to = entry + 8;
            const bool note = e.tag == kMakerNote && bytes > 4;
            if (note && e.from == w->makerNoteInPlace) {
                // Where it is already, its offsets right as they are.
                w->Put32(entry + 8, static_cast<uint32_t>(e.from));
            } else {
                if (bytes > 4) {
                    to = w->Grow(static_cast<size_t>(bytes));
                    if (w->Offset(to) == 0) return 0;
                    w->Put32(entry + 8, w->Offset(to));
                }
                CopyValues(in, e.from, e.type, e.count, w, to);
                if (note) RebaseMakerNote(w->out->data() + to, bytes, e.from, w->Offset(to), in);
            }
            w->Put16(entry + 2, e.type);
            w->Put32(entry + 4, e.count);
        }
        w->Put16(entry, e.tag);
        entry += 12;
    }
    // The link to a next directory, 0, follows the entries written; the
    // slots of pointers left out stay zero after it.
    w->Put16(at, static_cast<uint16_t>((entry - at - 2) / 12));
    return w->Offset(at);
}

// The directory at `offset` copied to the end of the writer's bytes, with
// its values and the Interoperability directory it points at; its new
// offset, or 0 when it does not fit in the bytes it is read from (or would
// land past a 32-bit offset). Unknown types are left out.
uint32_t CopyDirectory(const Values &in, uint64_t offset, Writer *w, int depth) {
    if (depth > 2 || ++w->directories > kMostDirectories) return 0;
    std::vector<Entry> entries;
    if (!ReadEntries(in, offset, [](uint16_t) { return true; }, &entries)) return 0;
    // Only an EXIF directory has an Interoperability one; any other pointer
    // in a sub-directory is left out.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry &e) { return IsPointer(e) && e.tag != kInteropPointer; }),
                  entries.end());
    return WriteEntries(in, entries, w, depth);
}

// "II" or "MM", then 42 (classic) or 43 (BigTIFF, with 8-byte offsets), in
// the first 8 bytes; *bigEndian which order, *layout which kind.
bool IsTiff(ByteSource &bytes, bool *bigEndian, Layout *layout) {
    uint8_t head[4];
    if (bytes.ReadAt(0, head, 4) != 4 || bytes.size() < 8) return false;
    *bigEndian = head[0] == 'M';
    if (memcmp(head, "II", 2) != 0 && memcmp(head, "MM", 2) != 0) return false;
    const uint16_t version = Values(bytes, *bigEndian).U16(2);
    *layout = version == 43 ? kBig : kClassic;
    return version == 42 || version == 43;
}

// The value offset of `tag`'s entry in the classic directory at `offset`, or 0.
uint64_t EntryValueAt(const Values &in, uint64_t offset, uint16_t tag) {
    const uint32_t count = in.U16(offset);
    if (count > kMostEntries || !in.Holds(offset + 2, uint64_t{count} * 12)) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (in.U16(offset + 2 + i * 12) == tag) return offset + 2 + i * 12 + 8;
    return 0;
}

// Whether the page's own tags say anything on their own: TIFF's default
// Orientation (1, which ImageMagick writes on every page), the resolution,
// which the image carries anyway, and YCbCrPositioning, which tells how
// the page was coded, do not.
bool Telling(const Values &in, const std::vector<Entry> &own) {
    return std::any_of(own.begin(), own.end(), [&](const Entry &e) {
        if (IsResolutionTag(e.tag) || e.tag == kYCbCrPositioningTag) return false;
        return e.tag != kExifOrientationTag || e.type != 3 || in.U16(e.from) != 1;
    });
}

}  // namespace

bool ExifBlockFromTiff(ByteSource &file, uint64_t pageOffset, uint64_t exifOffset, uint64_t gpsOffset,
                       std::vector<uint8_t> *exif, bool *fits) {
    *fits = true;
    exif->clear();
    bool big = false;
    Layout layout = kClassic;
    if (!IsTiff(file, &big, &layout)) return false;
    const Values in(file, big, layout);
    std::vector<Entry> first;
    if (!ReadEntries(in, pageOffset, HasTiffPlace, &first)) first.clear();
    if (exifOffset == 0 && gpsOffset == 0 && !Telling(in, first)) return false;
    std::vector<uint8_t> block = {static_cast<uint8_t>(big ? 'M' : 'I'), static_cast<uint8_t>(big ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
    Writer w{&block, big};
    w.Put16(2, 42);
    w.Put32(4, 8);
    // The two pointers come last, as their tags are the largest of the
    // directory's.
    for (const auto &pointer : {std::make_pair(kExifPointer, exifOffset), std::make_pair(kGpsPointer, gpsOffset)}) {
        if (pointer.second == 0) continue;
        Entry e;
        e.tag = pointer.first;
        e.type = 4;
        e.count = 1;
        e.target = pointer.second;
        first.push_back(e);
    }
    bool dropped = false;
    const bool written = WriteEntries(in, first, &w, 0, &dropped) != 0;
    *fits = !dropped;
    if (!written || (block[8] == 0 && block[9] == 0)) return false;  // no entry left
    *exif = std::move(block);
    return true;
}

bool MakerNoteOfBlock(const std::vector<uint8_t> &exif, uint64_t *offset, uint64_t *size) {
    *offset = *size = 0;
    BytesInMemory blockBytes(exif);
    bool big = false;
    Layout layout = kClassic;
    if (!IsTiff(blockBytes, &big, &layout) || layout.countBytes != kClassic.countBytes) return false;
    const Values block(blockBytes, big);
    const uint64_t pointer = EntryValueAt(block, block.U32(4), kExifPointer);
    std::vector<Entry> entries;
    if (pointer == 0 || !ReadEntries(block, block.U32(pointer), [](uint16_t tag) { return tag == kMakerNote; }, &entries))
        return false;
    for (const Entry &e : entries) {
        const uint64_t bytes = uint64_t{ExifTypeBytes(e.type)} * e.count;
        if (bytes <= 4) continue;
        *offset = e.from, *size = bytes;
        return true;
    }
    return false;
}

bool ExifDirectoriesForTiff(const std::vector<uint8_t> &exif, uint64_t at, bool makerNoteInPlace,
                            std::vector<uint8_t> *bytes, uint64_t *exifOffset, uint64_t *gpsOffset) {
    bytes->clear();
    *exifOffset = *gpsOffset = 0;
    BytesInMemory blockBytes(exif);
    bool big = false;
    Layout layout = kClassic;
    if (!IsTiff(blockBytes, &big, &layout) || layout.countBytes != kClassic.countBytes) return false;
    const Values block(blockBytes, big);
    const uint64_t first = block.U32(4);
    Writer w{bytes, false, at};
    uint64_t noteSize = 0;
    if (makerNoteInPlace) MakerNoteOfBlock(exif, &w.makerNoteInPlace, &noteSize);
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
