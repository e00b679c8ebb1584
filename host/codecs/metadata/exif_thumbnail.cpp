#include "host/codecs/metadata/exif_thumbnail.h"

#include <stddef.h>

#include <algorithm>
#include <set>

#include "host/codecs/metadata/exif_bytes.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/format_row.h"
#include "host/codecs/shared/jpeg_frame_size.h"

namespace {

constexpr uint16_t kCompression = 0x0103;
constexpr uint16_t kStripOffsets = 0x0111;
constexpr uint16_t kThumbnailOffset = 0x0201;
constexpr uint16_t kThumbnailLength = 0x0202;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
// Tags that point at IFDs of their own: Exif, GPS and Interoperability.
constexpr uint16_t kSubIfdTags[] = {0x8769, 0x8825, 0xA005};
// IFDs followed beyond IFD0 and IFD1 to learn where their data lies; real
// blocks have two or three.
constexpr size_t kMaxLinkedIfds = 16;
// Qualities tried in turn for the new thumbnail: the encoder's default,
// then lower ones while the result is larger than the old thumbnail.
constexpr int kQualities[] = {95, 85, 75};

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint64_t at;  // where the entry's 4-byte value field is
};

struct Ifd {
    uint64_t offset = 0;
    std::vector<Entry> entries;
    uint64_t nextAt = 0;  // where the link to the next IFD is
    uint32_t next = 0;
};

// The bytes [begin, end) of the block.
struct Span {
    uint64_t begin;
    uint64_t end;
};

bool Overlap(const Span &a, const Span &b) { return a.begin < b.end && b.begin < a.end; }

bool OverlapsAny(const Span &span, const std::vector<Span> &spans) {
    return std::any_of(spans.begin(), spans.end(), [&](const Span &other) { return Overlap(span, other); });
}

// The entry table at `offset`; false when it does not fit in the block.
bool ReadIfd(const ExifBytes &bytes, uint64_t offset, Ifd *ifd) {
    if (offset < 8 || !bytes.Holds(offset, 2)) return false;
    const uint16_t count = bytes.U16(offset);
    if (!bytes.Holds(offset + 2, 12 * uint64_t{count} + 4)) return false;
    ifd->offset = offset;
    ifd->entries.clear();
    for (uint64_t i = 0, at = offset + 2; i < count; ++i, at += 12)
        ifd->entries.push_back({bytes.U16(at), bytes.U16(at + 2), bytes.U32(at + 4), at + 8});
    ifd->nextAt = offset + 2 + 12 * uint64_t{count};
    ifd->next = bytes.U32(ifd->nextAt);
    return true;
}

Span TableSpan(const Ifd &ifd) { return {ifd.offset, ifd.nextAt + 4}; }

// The IFD's table and each of its values that is kept outside the table and
// lies in the block.
void AddSpans(const ExifBytes &bytes, const Ifd &ifd, std::vector<Span> *spans) {
    spans->push_back(TableSpan(ifd));
    for (const Entry &entry : ifd.entries) {
        const uint64_t size = uint64_t{ExifTypeBytes(entry.type)} * entry.count;
        const uint64_t offset = bytes.U32(entry.at);
        if (size > 4 && bytes.Holds(offset, size)) spans->push_back({offset, offset + size});
    }
}

bool IsSubIfdTag(uint16_t tag) {
    return std::find(std::begin(kSubIfdTags), std::end(kSubIfdTags), tag) != std::end(kSubIfdTags);
}

// The spans of the IFDs that IFD0 and IFD1 lead to (the Exif, GPS and
// Interoperability IFDs, and any IFD after IFD1), each visited once.
void AddLinkedSpans(const ExifBytes &bytes, const Ifd &ifd0, const Ifd &ifd1, std::vector<Span> *spans) {
    std::vector<uint64_t> queue;
    std::set<uint64_t> seen = {ifd0.offset, ifd1.offset};
    const auto follow = [&](const Ifd &ifd) {
        for (const Entry &entry : ifd.entries)
            if (IsSubIfdTag(entry.tag) && entry.count == 1 && queue.size() < kMaxLinkedIfds)
                queue.push_back(bytes.U32(entry.at));
    };
    follow(ifd0);
    follow(ifd1);
    if (ifd1.next != 0) queue.push_back(ifd1.next);
    for (size_t i = 0; i < queue.size(); ++i) {
        Ifd ifd;
        if (!seen.insert(queue[i]).second || !ReadIfd(bytes, queue[i], &ifd)) continue;
        AddSpans(bytes, ifd, spans);
        follow(ifd);
    }
}

// The header and IFD0; false when the block is no TIFF structure.
bool ReadIfd0(const std::vector<uint8_t> &exif, bool *bigEndian, Ifd *ifd0) {
    if (exif.size() < 8) return false;
    if (exif[0] == 'I' && exif[1] == 'I')
        *bigEndian = false;
    else if (exif[0] == 'M' && exif[1] == 'M')
        *bigEndian = true;
    else
        return false;
    const ExifBytes bytes(exif, *bigEndian);
    return bytes.U16(2) == 42 && ReadIfd(bytes, bytes.U32(4), ifd0);
}

// How many entries of `tag` the IFD has; *last is the last of them.
int CountTag(const Ifd &ifd, uint16_t tag, const Entry **last) {
    int count = 0;
    for (const Entry &entry : ifd.entries)
        if (entry.tag == tag) {
            *last = &entry;
            ++count;
        }
    return count;
}

// Where the thumbnail is, as IFD1 says.
struct Thumbnail {
    uint64_t offsetAt = 0;  // the value fields of 0x0201 and 0x0202
    uint64_t lengthAt = 0;
    Span span{0, 0};
};

enum class Found { Nothing, Jpeg, Odd };

bool IsSingleLong(const Entry &entry) { return entry.type == kLong && entry.count == 1; }

// An uncompressed thumbnail: strips, or Compression 1.
bool HasStrips(const ExifBytes &bytes, const Ifd &ifd1) {
    const Entry *entry = nullptr;
    if (CountTag(ifd1, kStripOffsets, &entry) > 0) return true;
    if (CountTag(ifd1, kCompression, &entry) == 0 || entry->count != 1) return false;
    const uint32_t compression = entry->type == kShort ? bytes.U16(entry->at) : bytes.U32(entry->at);
    return compression == 1;
}

// The JPEG thumbnail of IFD1, nothing, or an odd one with the reason in *why.
Found FindThumbnail(const ExifBytes &bytes, const Ifd &ifd1, Thumbnail *thumbnail, std::string *why) {
    const Entry *offset = nullptr, *length = nullptr;
    const int offsets = CountTag(ifd1, kThumbnailOffset, &offset);
    const int lengths = CountTag(ifd1, kThumbnailLength, &length);
    // Strips beside a JPEG thumbnail would still show the old image to a
    // viewer that prefers them.
    if (HasStrips(bytes, ifd1)) {
        *why = "it is uncompressed (TIFF strips), which is not filtered";
        return Found::Odd;
    }
    if (offsets == 0 && lengths == 0) return Found::Nothing;
    if (offsets != 1 || lengths != 1 || !IsSingleLong(*offset) || !IsSingleLong(*length)) {
        *why = "IFD1 does not give its offset and length once each as 32-bit values";
        return Found::Odd;
    }
    const uint64_t begin = bytes.U32(offset->at), size = bytes.U32(length->at);
    if (size == 0) {
        *why = "its length is zero";
        return Found::Odd;
    }
    if (!bytes.Holds(begin, size)) {
        *why = "it lies outside the EXIF block";
        return Found::Odd;
    }
    if (size > kMaxThumbnailBytes) {
        *why = "it takes " + std::to_string(size) + " bytes, more than a thumbnail may";
        return Found::Odd;
    }
    *thumbnail = {offset->at, length->at, {begin, begin + size}};
    return Found::Jpeg;
}

// The thumbnail encoded again, at the first quality that is no larger than
// the old one, or the smallest tried.
std::string EncodeAgain(const ImageFormatRow &coder, const Image &image, size_t oldSize, std::vector<uint8_t> *jpeg) {
    for (int quality : kQualities) {
        EncodeSettings settings;
        settings.quality = quality;
        settings.metadata = ChooseMetadata(coder);
        std::vector<uint8_t> candidate;
        std::string error;
        if (!coder.encode(image, settings, &candidate, &error)) return "it cannot be encoded again (" + error + ")";
        if (jpeg->empty() || candidate.size() < jpeg->size()) jpeg->swap(candidate);
        if (jpeg->size() <= oldSize) break;
    }
    return "";
}

// The old thumbnail decoded, filtered and encoded again into *jpeg; the
// reason when it cannot be.
std::string FilterJpeg(const ImageFormatRow &coder, const std::vector<uint8_t> &exif, const Span &span,
                       const std::function<bool(Image &)> &filter, std::vector<uint8_t> *jpeg) {
    const std::vector<uint8_t> old(exif.begin() + static_cast<size_t>(span.begin),
                                   exif.begin() + static_cast<size_t>(span.end));
    uint32_t width = 0, height = 0;
    if (!ReadJpegFrameSize(old, &width, &height)) return "it is not a JPEG image";
    if (uint64_t{width} * height > kMaxThumbnailPixels)
        return "it claims " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than a thumbnail may";
    Image image;
    std::string error;
    if (!coder.decode(old, &image, &error)) return "it does not decode (" + error + ")";
    const int32_t decodedWidth = image.width, decodedHeight = image.height;
    if (!filter(image)) return "the filter failed on it";
    if (image.width != decodedWidth || image.height != decodedHeight ||
        image.bgr.size() != static_cast<size_t>(decodedWidth) * static_cast<size_t>(decodedHeight) * 3)
        return "the filter changed its size";
    image.alpha.clear();
    return EncodeAgain(coder, image, old.size(), jpeg);
}

// Cuts IFD1 off; the warning's one line says why.
ThumbnailResult Remove(const Ifd &ifd0, bool bigEndian, const std::string &why, std::vector<uint8_t> *out) {
    PutExifU32(out, static_cast<size_t>(ifd0.nextAt), 0, bigEndian);
    std::string reason = why;
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    std::replace(reason.begin(), reason.end(), '\r', ' ');
    return {ThumbnailOutcome::Removed, "EXIF thumbnail removed: " + reason, reason};
}

void Zero(const Span &span, std::vector<uint8_t> *out) {
    std::fill(out->begin() + static_cast<size_t>(span.begin), out->begin() + static_cast<size_t>(span.end), 0);
}

// The new thumbnail in the old one's place: over the old bytes when it fits
// in them (the rest of that room zeroed), or at the end of the block when
// the old one was last there. Only a thumbnail larger than the room of one
// with data after it goes after the end, on a word boundary as TIFF values
// are, the old bytes zeroed. Its two tags are updated in place; nothing
// else moves, so a maker note after the thumbnail keeps its offsets.
void Place(const Thumbnail &thumbnail, const std::vector<uint8_t> &jpeg, bool bigEndian, std::vector<uint8_t> *out) {
    const size_t begin = static_cast<size_t>(thumbnail.span.begin);
    size_t at = begin;
    if (thumbnail.span.end == out->size()) {
        out->resize(begin);
        out->insert(out->end(), jpeg.begin(), jpeg.end());
    } else if (jpeg.size() <= thumbnail.span.end - thumbnail.span.begin) {
        Zero(thumbnail.span, out);
        std::copy(jpeg.begin(), jpeg.end(), out->begin() + static_cast<ptrdiff_t>(begin));
    } else {
        Zero(thumbnail.span, out);
        if (out->size() % 2 != 0) out->push_back(0);
        at = out->size();
        out->insert(out->end(), jpeg.begin(), jpeg.end());
    }
    PutExifU32(out, static_cast<size_t>(thumbnail.offsetAt), static_cast<uint32_t>(at), bigEndian);
    PutExifU32(out, static_cast<size_t>(thumbnail.lengthAt), static_cast<uint32_t>(jpeg.size()), bigEndian);
}

// FilterExifThumbnail on *out, a copy of `exif`.
ThumbnailResult Rewrite(const std::vector<uint8_t> &exif, const ImageFormatRow &coder,
                        const std::function<bool(Image &)> &filter,
                        std::vector<uint8_t> *out) {
    bool bigEndian = false;
    Ifd ifd0, ifd1;
    if (!ReadIfd0(exif, &bigEndian, &ifd0) || ifd0.next == 0) return {};
    const ExifBytes bytes(exif, bigEndian);
    if (ifd0.next == ifd0.offset) return Remove(ifd0, bigEndian, "IFD1 leads back to IFD0", out);
    if (!ReadIfd(bytes, ifd0.next, &ifd1)) return Remove(ifd0, bigEndian, "IFD1 lies outside the EXIF block", out);
    std::vector<Span> others = {{0, 8}};
    AddSpans(bytes, ifd0, &others);
    AddLinkedSpans(bytes, ifd0, ifd1, &others);
    if (OverlapsAny(TableSpan(ifd1), others)) return Remove(ifd0, bigEndian, "IFD1 overlaps other EXIF data", out);
    AddSpans(bytes, ifd1, &others);
    Thumbnail thumbnail;
    std::string why;
    const Found found = FindThumbnail(bytes, ifd1, &thumbnail, &why);
    if (found == Found::Nothing) return {};
    if (found == Found::Odd) return Remove(ifd0, bigEndian, why, out);
    if (OverlapsAny(thumbnail.span, others)) return Remove(ifd0, bigEndian, "it overlaps other EXIF data", out);
    std::vector<uint8_t> jpeg;
    why = FilterJpeg(coder, exif, thumbnail.span, filter, &jpeg);
    if (why.empty() && uint64_t{exif.size()} + 1 + jpeg.size() > UINT32_MAX)
        why = "the EXIF block would outgrow its offsets";
    if (!why.empty()) {
        Zero(thumbnail.span, out);
        return Remove(ifd0, bigEndian, why, out);
    }
    Place(thumbnail, jpeg, bigEndian, out);
    return {ThumbnailOutcome::Filtered, "", ""};
}

// CutExifThumbnail on *out, a copy of `exif`.
bool Cut(const std::vector<uint8_t> &exif, std::vector<uint8_t> *out) {
    bool bigEndian = false;
    Ifd ifd0, ifd1;
    if (!ReadIfd0(exif, &bigEndian, &ifd0) || ifd0.next == 0) return false;
    const ExifBytes bytes(exif, bigEndian);
    std::vector<Span> others = {{0, 8}}, own;
    AddSpans(bytes, ifd0, &others);
    if (ifd0.next == ifd0.offset || !ReadIfd(bytes, ifd0.next, &ifd1)) ifd1 = Ifd();
    AddLinkedSpans(bytes, ifd0, ifd1, &others);
    if (ifd1.offset != 0) {
        AddSpans(bytes, ifd1, &own);
        Thumbnail thumbnail;
        std::string why;
        if (FindThumbnail(bytes, ifd1, &thumbnail, &why) == Found::Jpeg) own.push_back(thumbnail.span);
    }
    PutExifU32(out, static_cast<size_t>(ifd0.nextAt), 0, bigEndian);
    uint64_t kept = 0;
    for (const Span &span : others) kept = std::max(kept, span.end);
    for (const Span &span : own)
        if (!OverlapsAny(span, others)) Zero(span, out);
    // Zeros after the last of the data that stays are IFD1's, its
    // thumbnail's or padding: they go, down to a word boundary.
    size_t end = out->size();
    while (end > kept && (*out)[end - 1] == 0) --end;
    if (end % 2 != 0 && end < out->size()) ++end;
    out->resize(end);
    return true;
}

}  // namespace

ThumbnailResult FilterExifThumbnail(const std::vector<uint8_t> &exif, const ImageFormatRow &coder,
                                    const std::function<bool(Image &)> &filter, std::vector<uint8_t> *out) {
    std::vector<uint8_t> result = exif;
    const ThumbnailResult outcome = Rewrite(exif, coder, filter, &result);
    out->swap(result);
    return outcome;
}

bool CutExifThumbnail(const std::vector<uint8_t> &exif, std::vector<uint8_t> *out) {
    std::vector<uint8_t> result = exif;
    const bool cut = Cut(exif, &result);
    out->swap(result);
    return cut;
}
