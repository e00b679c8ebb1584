#include "host/codecs/jpeg/jpeg_markers.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/codecs/metadata/comments.h"
#include "host/codecs/metadata/exif_thumbnail.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace {

// A marker segment holds at most this many bytes after its length field.
constexpr size_t kMostSegmentBytes = 65533;
// A whole segment is kept or none of it: a block cut short would be worse
// than none. Each saved segment costs libjpeg its bytes and a few dozen of
// bookkeeping, so what is kept stays within a small multiple of the file.
constexpr unsigned int kSavedLength = 0xFFFF;

constexpr char kExifSignature[] = "Exif\0";            // and a second NUL
constexpr size_t kExifSignatureBytes = 6;
// XMP's namespace name, which the format puts at the head of its APP1
// segment as a signature: bytes to match, never an address to contact.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL
constexpr size_t kXmpSignatureBytes = sizeof kXmpSignature;
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // and its NUL
constexpr size_t kPhotoshopSignatureBytes = sizeof kPhotoshopSignature;

// An ICC profile takes at most 255 APP2 segments, each 14 bytes of
// signature and numbering and the rest profile.
constexpr size_t kMostIccBytes = 255 * (kMostSegmentBytes - 14);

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

// APP1 holds EXIF or XMP; the first of each counts. An extended XMP packet
// (its own APP1 signature) is not read, so it is left out.
void ReadApp1(const jpeg_saved_marker_ptr marker, ImageMetadata *metadata) {
    if (StartsWith(marker, kExifSignature, kExifSignatureBytes)) {
        const uint8_t *exif = PayloadOf(marker, kExifSignatureBytes);
        const size_t length = PayloadLengthOf(marker, kExifSignatureBytes);
        if (metadata->exif.empty() && IsTiffHeader(exif, length)) metadata->exif.assign(exif, exif + length);
    } else if (StartsWith(marker, kXmpSignature, kXmpSignatureBytes) && metadata->xmp.empty()) {
        const uint8_t *xmp = PayloadOf(marker, kXmpSignatureBytes);
        metadata->xmp.assign(reinterpret_cast<const char *>(xmp), PayloadLengthOf(marker, kXmpSignatureBytes));
    }
}

// Photoshop splits resources too large for one segment over several, each
// with the signature: they are joined again.
void ReadApp13(const jpeg_saved_marker_ptr marker, ImageMetadata *metadata) {
    if (!StartsWith(marker, kPhotoshopSignature, kPhotoshopSignatureBytes)) return;
    const uint8_t *resources = PayloadOf(marker, kPhotoshopSignatureBytes);
    metadata->photoshop.insert(metadata->photoshop.end(), resources,
                               resources + PayloadLengthOf(marker, kPhotoshopSignatureBytes));
}

void ReadComment(const jpeg_saved_marker_ptr marker, ImageMetadata *metadata) {
    metadata->text.push_back({kCommentKeyword, std::string(reinterpret_cast<const char *>(marker->data), marker->data_length)});
}

bool HasIccSegments(j_decompress_ptr info) {
    static const char kIccSignature[] = "ICC_PROFILE";  // and its NUL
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

// The EXIF block as one APP1 segment holds it: whole when it fits, else
// without its thumbnail (a filtered one may have grown it past the
// segment) when that is enough, else none.
std::vector<uint8_t> ExifThatFits(const std::vector<uint8_t> &exif) {
    constexpr size_t kRoom = kMostSegmentBytes - kExifSignatureBytes;
    if (exif.size() <= kRoom) return exif;
    std::vector<uint8_t> trimmed;
    FilterExifThumbnail(exif, kJpegFormat, [](Image &) { return false; }, &trimmed);
    return trimmed.size() <= kRoom ? trimmed : std::vector<uint8_t>();
}

// EXIF and XMP are one segment each: a block too large for one is left out
// (EXIF has no way to continue; extended XMP is not written), but for EXIF
// whose thumbnail alone makes it too large.
void WriteApp1(j_compress_ptr info, const ImageMetadata &metadata, const MetadataFit &fit) {
    const std::vector<uint8_t> exif = fit.Keeps(kPlaceExif) ? ExifThatFits(metadata.exif) : std::vector<uint8_t>();
    if (!exif.empty())
        WriteSegment(info, JPEG_APP0 + 1, kExifSignature, kExifSignatureBytes, exif.data(), exif.size());
    const auto &xmp = metadata.xmp;
    if (fit.Keeps(kPlaceXmp) && xmp.size() <= kMostSegmentBytes - kXmpSignatureBytes)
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
    for (int code : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, int{JPEG_COM}})
        jpeg_save_markers(info, code, kSavedLength);
}

void ReadMetadataMarkers(j_decompress_ptr info, ImageMetadata *metadata) {
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->data_length != marker->original_length) continue;
        switch (marker->marker) {
            case JPEG_APP0 + 1: ReadApp1(marker, metadata); break;
            case JPEG_APP0 + 13: ReadApp13(marker, metadata); break;
            case JPEG_COM: ReadComment(marker, metadata); break;
            default: break;
        }
    }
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

void WriteMetadataMarkers(j_compress_ptr info, const ImageMetadata &metadata, const EncodeSettings &settings) {
    // Grey output is of one component (SetUpJpegCompression).
    const MetadataFit fit = FitMetadata(metadata, info->jpeg_color_space == JCS_GRAYSCALE, settings.metadata);
    WriteApp1(info, metadata, fit);
    if (fit.Keeps(kPlaceIccProfile)) WriteIccProfile(info, metadata.iccProfile);
    if (fit.Keeps(kPlacePhotoshop)) WriteApp13(info, metadata.photoshop);
    if (fit.Keeps(kPlaceComments)) WriteComments(info, metadata.text);
}
