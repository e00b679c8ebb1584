#include "host/codecs/jpeg/jpeg_markers.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/codecs/jpeg/jpeg_coding.h"
#include "host/codecs/jpeg/jpeg_metadata_fit.h"
#include "host/codecs/jpeg/jpeg_segments.h"
#include "host/codecs/metadata/comments.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace {

// A whole segment is kept or none of it: a block cut short would be worse
// than none. Each saved segment costs libjpeg its bytes and a few dozen of
// bookkeeping, so what is kept stays within a small multiple of the file.
constexpr unsigned int kSavedLength = 0xFFFF;
// Of the segments that carry nothing kept, enough to name them by their
// signature (and for libjpeg's own reading of JFIF's and Adobe's).
constexpr unsigned int kNamedLength = 32;

constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // and its NUL
constexpr size_t kPhotoshopSignatureBytes = sizeof kPhotoshopSignature;
constexpr char kIccSignature[] = "ICC_PROFILE";  // and its NUL

bool StartsWith(const jpeg_saved_marker_ptr marker, const char *signature, size_t length) {
    return marker->data_length >= length && std::memcmp(marker->data, signature, length) == 0;
}

bool IsTiffHeader(const uint8_t *data, size_t length) {
    return length >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0);
}

// The segments' bytes after the signature.
const uint8_t *PayloadOf(const jpeg_saved_marker_ptr marker, size_t signatureBytes) {
    return marker->data + signatureBytes;
}
size_t PayloadLengthOf(const jpeg_saved_marker_ptr marker, size_t signatureBytes) {
    return marker->data_length - signatureBytes;
}

// APP1 holds EXIF or XMP; the first of each counts. False for a segment
// that is neither (an extended XMP packet, which is not read) or a second
// one: the listing names it. EXIF without a TIFF header is left out.
bool ReadApp1(const jpeg_saved_marker_ptr marker, ImageMetadata *metadata) {
    if (StartsWith(marker, kExifSignature, kExifSignatureBytes)) {
        const uint8_t *exif = PayloadOf(marker, kExifSignatureBytes);
        const size_t length = PayloadLengthOf(marker, kExifSignatureBytes);
        if (!metadata->exif.empty()) return false;
        if (IsTiffHeader(exif, length))
            metadata->exif.assign(exif, exif + length);
        else
            metadata->leftOut.push_back("EXIF left out: its APP1 segment holds no TIFF header");
        return true;
    }
    if (StartsWith(marker, kXmpSignature, kXmpSignatureBytes) && metadata->xmp.empty()) {
        const uint8_t *xmp = PayloadOf(marker, kXmpSignatureBytes);
        metadata->xmp.assign(reinterpret_cast<const char *>(xmp), PayloadLengthOf(marker, kXmpSignatureBytes));
        return true;
    }
    return false;
}

// Photoshop splits resources too large for one segment over several, each
// with the signature: they are joined again. False for another APP13.
bool ReadApp13(const jpeg_saved_marker_ptr marker, ImageMetadata *metadata) {
    if (!StartsWith(marker, kPhotoshopSignature, kPhotoshopSignatureBytes)) return false;
    const uint8_t *resources = PayloadOf(marker, kPhotoshopSignatureBytes);
    metadata->photoshop.insert(metadata->photoshop.end(), resources,
                               resources + PayloadLengthOf(marker, kPhotoshopSignatureBytes));
    return true;
}

bool IsFirstDucky(const jpeg_saved_marker_ptr marker, j_decompress_ptr info) {
    if (!StartsWith(marker, kDuckySignature, kDuckySignatureBytes)) return false;
    for (jpeg_saved_marker_ptr m = info->marker_list; m != marker; m = m->next)
        if (m->marker == JPEG_APP0 + 12 && StartsWith(m, kDuckySignature, kDuckySignatureBytes)) return false;
    return true;
}

// Whether an APP segment holds what filterhost reads: the first Ducky
// segment, an ICC profile's parts, and the JFIF and Adobe segments libjpeg
// reads itself (the density is kept; Adobe's says how the colours were
// coded, which the output codes its own way).
bool IsRead(const jpeg_saved_marker_ptr marker, j_decompress_ptr info) {
    switch (marker->marker) {
        case JPEG_APP0: return StartsWith(marker, "JFIF\0", 5);
        case JPEG_APP0 + 2: return StartsWith(marker, kIccSignature, sizeof kIccSignature);
        case JPEG_APP0 + 12: return IsFirstDucky(marker, info);
        case JPEG_APP0 + 14: return StartsWith(marker, "Adobe", 5);
        default: return false;
    }
}

// "APP2 segment (MPF)": the segment's number, and the printable text at its
// head (its signature, up to a NUL or a control character) where it has one.
std::string SegmentName(const jpeg_saved_marker_ptr marker) {
    std::string signature;
    for (unsigned int i = 0; i < marker->data_length && i < 24; ++i) {
        const unsigned char c = marker->data[i];
        if (c < 0x20 || c > 0x7E) break;
        signature += static_cast<char>(c);
    }
    if (signature.size() < 2) signature.clear();
    if (signature == "http://ns.adobe.com/xmp/") signature = "extended XMP";
    const std::string name = "APP" + std::to_string(marker->marker - JPEG_APP0) + " segment";
    return signature.empty() ? name : name + " (" + signature + ")";
}

// Names each segment not read once, with how many there were: "2 x APP2
// segment (FPXR)".
void NameNotCarried(const std::vector<std::string> &names, ImageMetadata *metadata) {
    std::vector<std::pair<std::string, int>> counted;
    for (const std::string &name : names) {
        auto same = std::find_if(counted.begin(), counted.end(), [&](const auto &c) { return c.first == name; });
        if (same == counted.end())
            counted.push_back({name, 1});
        else
            ++same->second;
    }
    for (const auto &c : counted)
        metadata->notCarried.push_back(
            {c.second == 1 ? c.first : std::to_string(c.second) + " x " + c.first, "no output keeps it"});
}

void ReadComment(const jpeg_saved_marker_ptr marker, ImageMetadata *metadata) {
    metadata->text.push_back({kCommentKeyword, std::string(reinterpret_cast<const char *>(marker->data), marker->data_length)});
}

bool HasIccSegments(j_decompress_ptr info) {
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 2 && marker->data_length >= sizeof kIccSignature &&
            std::memcmp(marker->data, kIccSignature, sizeof kIccSignature) == 0)
            return true;
    return false;
}

// libjpeg puts the parts together in their sequence numbers' order, and
// refuses a set with one missing, repeated or numbered past the count (a
// warning, which the decoder lets pass).
void ReadIccProfile(j_decompress_ptr info, ImageMetadata *metadata) {
    JOCTET *profile = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(info, &profile, &length)) {
        if (HasIccSegments(info))
            metadata->leftOut.push_back("ICC profile left out: its APP2 segments are missing, repeated or out of order");
        return;
    }
    metadata->iccProfile.assign(profile, profile + length);
    free(profile);
}

// JFIF's 1:1 aspect with no unit is what every libjpeg writer puts in by
// default: it says nothing about the image.
Resolution ResolutionOf(const jpeg_decompress_struct &info) {
    Resolution resolution;
    if (!info.saw_JFIF_marker || info.X_density == 0 || info.Y_density == 0) return resolution;
    switch (info.density_unit) {
        case 0:
            if (info.X_density == info.Y_density) return resolution;
            resolution.unit = ResolutionUnit::Aspect;
            break;
        case 1: resolution.unit = ResolutionUnit::PerInch; break;
        case 2: resolution.unit = ResolutionUnit::PerCentimetre; break;
        default: return resolution;
    }
    resolution.x = info.X_density;
    resolution.y = info.Y_density;
    return resolution;
}

UINT16 Density(uint32_t value) { return static_cast<UINT16>(std::clamp<uint32_t>(value, 1, 0xFFFF)); }

void WriteSegment(j_compress_ptr info, int code, const char *signature, size_t signatureBytes, const uint8_t *data,
                  size_t length) {
    std::vector<uint8_t> segment(signature, signature + signatureBytes);
    segment.insert(segment.end(), data, data + length);
    jpeg_write_marker(info, code, segment.data(), static_cast<unsigned int>(segment.size()));
}

// EXIF and XMP are one segment each, as the fit of the metadata to JPEG
// keeps them (jpeg_metadata_fit.h): EXIF whose thumbnail alone makes it
// too large goes without it.
void WriteApp1(j_compress_ptr info, const ImageMetadata &metadata, const MetadataFit &fit) {
    bool thumbnailCut = false;
    const std::vector<uint8_t> exif =
        fit.Keeps(kPlaceExif) ? ExifForJpeg(metadata.exif, &thumbnailCut) : std::vector<uint8_t>();
    if (!exif.empty())
        WriteSegment(info, JPEG_APP0 + 1, kExifSignature, kExifSignatureBytes, exif.data(), exif.size());
    const auto &xmp = metadata.xmp;
    if (fit.Keeps(kPlaceXmp) && xmp.size() <= kMostXmpBytes)
        WriteSegment(info, JPEG_APP0 + 1, kXmpSignature, kXmpSignatureBytes,
                     reinterpret_cast<const uint8_t *>(xmp.data()), xmp.size());
}

// A profile the fit keeps (an RGB one: the pixels written are RGB, as
// YCbCr), unless it is larger than JPEG's 255 segments hold.
void WriteIccProfile(j_compress_ptr info, const std::vector<uint8_t> &profile) {
    if (profile.size() > kMostIccBytes) return;
    jpeg_write_icc_profile(info, profile.data(), static_cast<unsigned int>(profile.size()));
}

// As Photoshop splits them: each part with the signature.
void WriteApp13(j_compress_ptr info, const std::vector<uint8_t> &resources) {
    const size_t part = kMostSegmentBytes - kPhotoshopSignatureBytes;
    for (size_t at = 0; at < resources.size(); at += part)
        WriteSegment(info, JPEG_APP0 + 13, kPhotoshopSignature, kPhotoshopSignatureBytes, resources.data() + at,
                     std::min(part, resources.size() - at));
}

// Only a comment has a place in a JPEG; other text (a PNG's Title or
// Author) is left out, as ImageMagick leaves it out. A comment longer than
// one segment goes on in the next, as ImageMagick writes it.
void WriteComments(j_compress_ptr info, const std::vector<TextItem> &text) {
    for (const TextItem &item : text) {
        if (!IsComment(item)) continue;
        const auto *bytes = reinterpret_cast<const uint8_t *>(item.text.data());
        for (size_t at = 0; at < item.text.size(); at += kMostSegmentBytes)
            jpeg_write_marker(info, JPEG_COM, bytes + at,
                              static_cast<unsigned int>(std::min(kMostSegmentBytes, item.text.size() - at)));
    }
}

}  // namespace

void KeepMetadataMarkers(j_decompress_ptr info) {
    for (int n = 0; n < 16; ++n) jpeg_save_markers(info, JPEG_APP0 + n, kNamedLength);
    for (int code : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 12, JPEG_APP0 + 13, int{JPEG_COM}})
        jpeg_save_markers(info, code, kSavedLength);
}

void ReadMetadataMarkers(j_decompress_ptr info, ImageMetadata *metadata) {
    std::vector<std::string> notRead;
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
        bool read = false;
        if (marker->data_length == marker->original_length) {
            switch (marker->marker) {
                case JPEG_APP0 + 1: read = ReadApp1(marker, metadata); break;
                case JPEG_APP0 + 13: read = ReadApp13(marker, metadata); break;
                case JPEG_COM: ReadComment(marker, metadata); read = true; break;
                default: read = IsRead(marker, info); break;
            }
        }
        if (!read) notRead.push_back(SegmentName(marker));
    }
    NameNotCarried(notRead, metadata);
    ReadIccProfile(info, metadata);
    metadata->resolution = ResolutionOf(*info);
}

// A density per metre (PNG, BMP) is written per centimetre, truncated, as
// ImageMagick writes it: 11811 per metre (300 dpi) becomes 118 per cm.
// JFIF holds 1 to 65535.
void SetJfifDensity(j_compress_ptr info, const Resolution &resolution) {
    switch (resolution.unit) {
        case ResolutionUnit::None: return;
        case ResolutionUnit::Aspect: info->density_unit = 0; break;
        case ResolutionUnit::PerInch: info->density_unit = 1; break;
        case ResolutionUnit::PerCentimetre: info->density_unit = 2; break;
        case ResolutionUnit::PerMetre:
            info->density_unit = 2;
            info->X_density = Density(resolution.x / 100);
            info->Y_density = Density(resolution.y / 100);
            return;
    }
    info->X_density = Density(resolution.x);
    info->Y_density = Density(resolution.y);
}

std::vector<uint8_t> ReadDuckySegment(j_decompress_ptr info) {
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 12 && marker->data_length == marker->original_length &&
            StartsWith(marker, kDuckySignature, kDuckySignatureBytes))
            return std::vector<uint8_t>(marker->data, marker->data + marker->data_length);
    return {};
}

void WriteMetadataMarkers(j_compress_ptr info, const ImageMetadata &metadata, const EncodeSettings &settings) {
    // Grey output is of one component (SetUpJpegCompression).
    const MetadataFit fit = FitMetadata(metadata, info->jpeg_color_space == JCS_GRAYSCALE, settings.metadata);
    WriteApp1(info, metadata, fit);
    const JpegCoding *coding = CodingOf<JpegCoding>(metadata);
    if (fit.Keeps(kPlaceFormatOwn) && coding != nullptr && !coding->ducky.empty())
        jpeg_write_marker(info, JPEG_APP0 + 12, coding->ducky.data(), static_cast<unsigned int>(coding->ducky.size()));
    if (fit.Keeps(kPlaceIccProfile)) WriteIccProfile(info, metadata.iccProfile);
    if (fit.Keeps(kPlacePhotoshop)) WriteApp13(info, metadata.photoshop);
    if (fit.Keeps(kPlaceComments)) WriteComments(info, metadata.text);
}
