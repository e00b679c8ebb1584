/*
 * Answers questions about the image formats by walking one constant table: which format a file is,
 * which one an output name asks for, and the lists of names used in messages. Small predicates on
 * a row pick the rows, and the public functions combine them with a search or a join. A new row
 * therefore shows up in sniffing, naming and the lists without a change here. Where several rows
 * could match, the first in table order wins.
 */
#include "host/codecs/model/format_table.h"

#include <cctype>
#include <cstring>

namespace {

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 may be.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool Holds(const std::vector<uint8_t> &b, const SignatureBytes &part) {
    // An empty part holds for any file, which lets a signature have one part only. The size is
    // compared first so that a short file is not read past its end: WebP's second part needs 12
    // bytes.
    return part.length == 0 ||
           (b.size() >= part.offset + part.length && std::memcmp(b.data() + part.offset, part.bytes, part.length) == 0);
}

// Only the first slot is looked at, so a row with any signature has to fill that one.
bool HasSignature(const ImageFormatRow &row) { return row.signatures[0].first.length != 0; }

bool MatchesSignature(const ImageFormatRow &row, const std::vector<uint8_t> &b) {
    // Unused slots are skipped, since their empty parts would match every file.
    for (const Signature &s : row.signatures)
        if (s.first.length != 0 && Holds(b, s.first) && Holds(b, s.second)) return true;
    return false;
}

bool MatchesExtension(const ImageFormatRow &row, const std::string &lowerName) {
    for (const char *extension : row.extensions)
        if (extension != nullptr && EndsWith(lowerName, extension)) return true;
    return false;
}

// "A, B and C" of the items, in table order, picked by `take`; with
// `lastJoin` ", or" style words between the last two.
template <typename Take>
std::string JoinRows(Take take, const char *lastJoin) {
    std::vector<std::string> items;
    for (const ImageFormatRow &row : kImageFormats) take(row, &items);
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // Three items give "A, B and C": a comma before the second, lastJoin before the third. Two
        // items get lastJoin alone, and none give an empty string.
        if (i > 0) text += i + 1 == items.size() ? lastJoin : ", ";
        text += items[i];
    }
    return text;
}

std::string JoinNames(bool (*wanted)(const ImageFormatRow &)) {
    return JoinRows(
        [&](const ImageFormatRow &row, std::vector<std::string> *items) {
            if (wanted(row)) items->push_back(row.name);
        },
        " and ");
}

std::string JoinExtensions(bool (*wanted)(const ImageFormatRow &)) {
    return JoinRows(
        [&](const ImageFormatRow &row, std::vector<std::string> *items) {
            if (!wanted(row)) return;
            for (const char *extension : row.extensions)
                if (extension != nullptr) items->push_back(extension);
        },
        " or ");
}

bool IsRead(const ImageFormatRow &row) { return row.decode != nullptr; }
bool IsWritten(const ImageFormatRow &row) { return row.encode != nullptr; }
bool IsUnread(const ImageFormatRow &row) { return row.decode == nullptr; }
bool IsReadOnly(const ImageFormatRow &row) { return row.decode != nullptr && row.encode == nullptr; }
bool IsFirstFrameOnly(const ImageFormatRow &row) { return IsRead(row) && row.frames == FramesRead::FirstOnly; }
bool KeepsFrames(const ImageFormatRow &row) { return IsWritten(row) && row.writesFrames; }

}  // namespace

const ImageFormatRow *FormatRow(ImageFormat format) {
    for (const ImageFormatRow &row : kImageFormats)
        if (row.format == format) return &row;
    return nullptr;
}

const char *FormatName(ImageFormat format) {
    const ImageFormatRow *row = FormatRow(format);
    return row != nullptr ? row->name : "unknown";
}

ImageFormat SniffFormat(const std::vector<uint8_t> &bytes, const std::string &name) {
    const std::string lower = Lower(name);
    for (const ImageFormatRow &row : kImageFormats) {
        // A row with a signature is judged by the bytes alone, whatever the file is called; the
        // name counts only for a row without one, such as TGA.
        if (HasSignature(row) ? MatchesSignature(row, bytes) : MatchesExtension(row, lower)) return row.format;
    }
    return ImageFormat::Unknown;
}

ImageFormat OutputFormatForName(const std::string &name) {
    const std::string lower = Lower(name);
    for (const ImageFormatRow &row : kImageFormats)
        if (IsWritten(row) && MatchesExtension(row, lower)) return row.format;
    return ImageFormat::Unknown;
}

std::string OutputNameFor(const std::string &name) {
    if (OutputFormatForName(name) != ImageFormat::Unknown) return name;
    const size_t dot = name.find_last_of('.');
    // "scan.tga" and "scan" both become "scan.png", while "photo.jpg" has already been returned as
    // it is. The row is not null as long as the fallback format stays in the table.
    return (dot == std::string::npos ? name : name.substr(0, dot)) + FormatRow(kFallbackOutputFormat)->extensions[0];
}

std::string ReadFormatNames() { return JoinNames(IsRead); }
std::string WrittenFormatNames() { return JoinNames(IsWritten); }
std::string UnreadFormatNames() { return JoinNames(IsUnread); }
std::string WrittenExtensions() { return JoinExtensions(IsWritten); }
std::string ReadOnlyExtensions() { return JoinExtensions(IsReadOnly); }
// Empty while every row in the table reads all frames, so a message built on it must allow for
// that.
std::string FirstFrameOnlyNames() { return JoinNames(IsFirstFrameOnly); }
std::string FrameKeepingNames() { return JoinNames(KeepsFrames); }
