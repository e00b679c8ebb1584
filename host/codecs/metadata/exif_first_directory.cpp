#include "host/codecs/metadata/exif_first_directory.h"

#include <stdio.h>

#include <algorithm>

#include "host/codecs/metadata/exif_bytes.h"

namespace {

// More than any real directory has; a bound on what a crafted one costs.
constexpr uint32_t kMostEntries = 1024;
// More values than any of the tags read here has (a text of 64 KB).
constexpr uint32_t kMostValues = 1u << 16;

constexpr uint16_t kAscii = kExifAscii, kShort = kExifShort, kLong = kExifLong, kRational = kExifRational;

struct NamedTag {
    uint16_t tag;
    const char *name;
};
// IFD0's usual tags, by the names the listing gives them.
constexpr NamedTag kTags[] = {
    {0x010d, "DocumentName"},     {0x010e, "ImageDescription"},
    {0x010f, "Make"},             {0x0110, "Model"},
    {0x0112, "Orientation"},      {0x011a, "XResolution"},
    {0x011b, "YResolution"},      {0x0128, "ResolutionUnit"},
    {0x0131, "Software"},         {0x0132, "DateTime"},
    {0x013b, "Artist"},           {0x013c, "HostComputer"},
    {0x013e, "WhitePoint"},       {0x013f, "PrimaryChromaticities"},
    {0x0213, "YCbCrPositioning"}, {0x8298, "Copyright"},
    {0x4746, "Rating"},           {0x4749, "RatingPercent"},
    {0x9c9b, "XPTitle"},          {0x9c9c, "XPComment"},
    {0x9c9d, "XPAuthor"},         {0x9c9e, "XPKeywords"},
    {0x9c9f, "XPSubject"},        {0xc4a5, "PrintIM"},
};

const NamedTag *Find(uint16_t tag) {
    const auto found = std::find_if(std::begin(kTags), std::end(kTags), [&](const NamedTag &t) { return t.tag == tag; });
    return found == std::end(kTags) ? nullptr : found;
}

bool HasHeader(const std::vector<uint8_t> &exif) {
    return exif.size() >= 8 && ((exif[0] == 'I' && exif[1] == 'I') || (exif[0] == 'M' && exif[1] == 'M'));
}

// The values of the entry at `entry`, where they are of a type read here,
// read where they lie: in the entry when they take 4 bytes or fewer, else
// at the offset it gives. Values that run off the block are not read.
void ReadValues(const std::vector<uint8_t> &exif, const ExifBytes &in, uint64_t entry, ExifField *field) {
    const uint32_t unit = ExifTypeBytes(field->type);
    const bool read = field->type == kAscii || field->type == kShort || field->type == kLong || field->type == kRational;
    if (!read || field->count == 0 || field->count > kMostValues) return;
    const uint64_t bytes = uint64_t{unit} * field->count;
    const uint64_t at = bytes <= 4 ? entry + 8 : in.U32(entry + 8);
    if (!in.Holds(at, bytes)) return;
    for (uint32_t i = 0; i < field->count; ++i) {
        switch (field->type) {
            case kAscii:
                if (exif[at + i] == '\0') return;
                field->text += static_cast<char>(exif[at + i]);
                break;
            case kShort: field->numbers.push_back(in.U16(at + 2 * i)); break;
            case kLong: field->numbers.push_back(in.U32(at + 4 * i)); break;
            case kRational:
                field->numbers.push_back(in.U32(at + 8 * i));
                field->numbers.push_back(in.U32(at + 8 * i + 4));
                break;
            default: break;
        }
    }
}

}  // namespace

std::vector<ExifField> ExifFirstDirectory(const std::vector<uint8_t> &exif) {
    if (!HasHeader(exif)) return {};
    const ExifBytes in(exif, exif[0] == 'M');
    const uint64_t ifd = in.U32(4);
    const uint32_t count = in.U16(ifd);
    if (!in.Holds(ifd, 2) || count > kMostEntries || !in.Holds(ifd + 2, uint64_t{count} * 12)) return {};
    std::vector<ExifField> fields;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = ifd + 2 + uint64_t{i} * 12;
        ExifField field;
        field.tag = in.U16(entry);
        field.type = in.U16(entry + 2);
        field.count = in.U32(entry + 4);
        ReadValues(exif, in, entry, &field);
        fields.push_back(std::move(field));
    }
    return fields;
}

bool IsResolutionTag(uint16_t tag) {
    return tag == kExifXResolutionTag || tag == kExifYResolutionTag || tag == kExifResolutionUnitTag;
}

std::string ExifTagName(uint16_t tag) {
    if (const NamedTag *named = Find(tag)) return named->name;
    char text[16];
    snprintf(text, sizeof text, "tag 0x%04x", tag);
    return text;
}

bool HasSecondDirectory(const std::vector<uint8_t> &exif) {
    if (!HasHeader(exif)) return false;
    const ExifBytes in(exif, exif[0] == 'M');
    const uint64_t ifd = in.U32(4);
    const uint32_t count = in.U16(ifd);
    return in.Holds(ifd + 2 + uint64_t{count} * 12, 4) && in.U32(ifd + 2 + uint64_t{count} * 12) != 0;
}
