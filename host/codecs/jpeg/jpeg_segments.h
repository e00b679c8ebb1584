// How much of each metadata block JPEG's marker segments hold, shared by
// the fit of metadata to JPEG (jpeg_metadata_fit.h) and the writing of the
// segments (jpeg_markers.cpp), so that what --verbose says is kept is what
// is written.
#ifndef FILTERHOST_JPEG_SEGMENTS_H
#define FILTERHOST_JPEG_SEGMENTS_H

#include <stddef.h>

// A marker segment holds at most this many bytes after its length field.
constexpr size_t kMostSegmentBytes = 65533;

constexpr char kExifSignature[] = "Exif\0";  // and a second NUL
constexpr size_t kExifSignatureBytes = 6;
// XMP's namespace name, which the format puts at the head of its APP1
// segment as a signature: bytes to match, never an address to contact.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL
constexpr size_t kXmpSignatureBytes = sizeof kXmpSignature;
// A web export's quality, comment and copyright (APP12).
constexpr char kDuckySignature[] = "Ducky";  // no NUL
constexpr size_t kDuckySignatureBytes = sizeof kDuckySignature - 1;

// EXIF and XMP take one APP1 segment each: EXIF has no way to go on in a
// second, and extended XMP is not written.
constexpr size_t kMostExifBytes = kMostSegmentBytes - kExifSignatureBytes;
constexpr size_t kMostXmpBytes = kMostSegmentBytes - kXmpSignatureBytes;
// An ICC profile takes at most 255 APP2 segments, each 14 bytes of
// signature and numbering and the rest profile.
constexpr size_t kMostIccBytes = 255 * (kMostSegmentBytes - 14);

#endif
