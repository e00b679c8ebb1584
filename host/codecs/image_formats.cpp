/*
 * Keeps the ordered table of format rows and answers lookups by walking it from the front, so the
 * first row that fits wins. Reading goes through SniffFormat, which tests a file's leading bytes
 * and falls back on its name only for rows without a signature. Writing goes by the name alone,
 * through the extensions of rows that have an encoder. The lists of names and extensions for
 * messages come from the same walk with a predicate per list, so they follow the table when a row
 * gains or loses a codec.
 */
#include "host/codecs/image_formats.h"

#include "host/codecs/bmp/bmp_format.h"
#include "host/codecs/gif/gif_format.h"
#include "host/codecs/heif/heif_format.h"
#include "host/codecs/ico/ico_format.h"
#include "host/codecs/jp2/jp2_format.h"
#include "host/codecs/jxl/jxl_format.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/netpbm/netpbm_format.h"
#include "host/codecs/png/png_format.h"
#include "host/codecs/psd/psd_format.h"
#include "host/codecs/tga/tga_format.h"
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/webp/webp_format.h"

#include <cctype>
#include <cstring>

// Built on the first call and shared from then on; it holds the rows' addresses, not copies. Order
// decides between rows that fit the same bytes: CUR stays behind TGA, since a plain true-colour
// TGA also starts with 0, 0, 2, 0.
const std::vector<ImageFormat> &ImageFormats() {
    static const std::vector<ImageFormat> formats = {
        &kPngFormat, &kJpegFormat, &kBmpFormat, &kGifFormat, &kTiffFormat,
        &kWebPFormat, &kAvifFormat, &kHeifFormat, &kPbmFormat, &kPgmFormat, &kPpmFormat,
        &kPamFormat,  &kIcoFormat,  &kPsdFormat,  &kJp2Format, &kJ2kFormat, &kJxlFormat, &kTgaFormat, &kCurFormat,
    };
    return formats;
}
// OutputNameFor appends this row's first extension unchecked, so the row chosen here must have
// one.
const ImageFormat kFallbackOutputFormat = &kPngFormat;
const ImageFormat kExifThumbnailFormat = &kJpegFormat;
// DecodeIco hands an entry to this coder when it starts with the PNG signature, so another format
// here would fail on those entries.
const ImageFormat kNestedImageFormat = &kPngFormat;

namespace {

std::string Lower(std::string s) {
    // The cast comes first because tolower is undefined for negative values, which a non-ASCII
    // char can be.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    // The size is tested first, as s.size() - n would wrap around for a name shorter than the
    // suffix.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// An empty part holds for any file, which makes a signature's second part optional; a file too
// short for a part fails without being read past its end.
bool Holds(const std::vector<uint8_t> &b, const SignatureBytes &part) {
    return part.length == 0 ||
           (b.size() >= part.offset + part.length && std::memcmp(b.data() + part.offset, part.bytes, part.length) == 0);
}

// Only the first slot is looked at, so a row with signatures must fill that one.
bool HasSignature(const ImageFormatRow &row) { return row.signatures[0].first.length != 0; }

// The signatures are alternatives, but both parts of one must hold. Empty slots are skipped, or
// they would match every file.
bool MatchesSignature(const ImageFormatRow &row, const std::vector<uint8_t> &b) {
    for (const Signature &s : row.signatures)
        if (s.first.length != 0 && Holds(b, s.first) && Holds(b, s.second)) return true;
    return false;
}

// Expects a name already in lower case, so the table's extensions must be lower case too.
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
    for (ImageFormat row : ImageFormats()) take(*row, &items);
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // With three items, i = 1 puts ", " and i = 2 puts lastJoin; a single item gets neither,
        // and no items give an empty string.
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
            // Each extension is an item of its own, so the last join falls between the last two
            // extensions, not the last two formats.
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

const char *FormatName(ImageFormat format) { return format != nullptr ? format->name : "unknown"; }

ImageFormat SniffFormat(const std::vector<uint8_t> &bytes, const std::string &name) {
    const std::string lower = Lower(name);
    for (ImageFormat row : ImageFormats()) {
        // A row with a signature is never matched by name: JPEG bytes named .png are not taken for
        // PNG. The row returned may lack a decoder, which the caller has to check.
        if (HasSignature(*row) ? MatchesSignature(*row, bytes) : MatchesExtension(*row, lower)) return row;
    }
    return nullptr;
}

ImageFormat OutputFormatForName(const std::string &name) {
    const std::string lower = Lower(name);
    for (ImageFormat row : ImageFormats())
        if (IsWritten(*row) && MatchesExtension(*row, lower)) return row;
    return nullptr;
}

ImageFormat ReadOnlyFormatForName(const std::string &name) {
    const std::string lower = Lower(name);
    for (ImageFormat row : ImageFormats())
        if (IsReadOnly(*row) && MatchesExtension(*row, lower)) return row;
    return nullptr;
}

std::string OutputNameFor(const std::string &name) {
    // A format whose encoder is not installed goes the way of one not
    // written: a batch of HEICs still comes out, as PNG.
    const ImageFormat output = OutputFormatForName(name);
    if (output != nullptr && (output->encoderMissing == nullptr || output->encoderMissing() == nullptr)) return name;
    // "photo.heic" becomes "photo.png"; a name without a dot just has the extension added.
    const size_t dot = name.find_last_of('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + kFallbackOutputFormat->extensions[0];
}

std::string ReadFormatNames() { return JoinNames(IsRead); }
std::string WrittenFormatNames() { return JoinNames(IsWritten); }
std::string UnreadFormatNames() { return JoinNames(IsUnread); }
std::string WrittenExtensions() { return JoinExtensions(IsWritten); }
std::string ReadOnlyExtensions() { return JoinExtensions(IsReadOnly); }
std::string FirstFrameOnlyNames() { return JoinNames(IsFirstFrameOnly); }
std::string FrameKeepingNames() { return JoinNames(KeepsFrames); }
