// The JPEG thumbnail in an EXIF block's IFD1, put through the same filter as
// the main image, so that a viewer's preview of a filtered file never shows
// the image as it was. Where that cannot be done safely the thumbnail is
// removed instead, and everything else in the block is kept as it was.
#ifndef FILTERHOST_EXIF_THUMBNAIL_H
#define FILTERHOST_EXIF_THUMBNAIL_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"
#include "host/codecs/model/image.h"

enum class ThumbnailOutcome {
    None,      // no thumbnail (or no IFD0 to find one from): the block is unchanged
    Filtered,  // the thumbnail is filtered and re-encoded
    Removed,   // IFD1 is cut off, with the reason in the warning
};

struct ThumbnailResult {
    ThumbnailOutcome outcome = ThumbnailOutcome::None;
    std::string warning;  // one line when Removed, saying why; empty otherwise
    std::string why;      // that line's reason alone ("it is not a JPEG image")
};

// The most bytes a thumbnail may take, and the most pixels its frame may
// claim; a larger one is removed, not decoded.
constexpr uint32_t kMaxThumbnailBytes = uint32_t{1} << 20;
constexpr int64_t kMaxThumbnailPixels = int64_t{1} << 22;

// `exif` starts at the TIFF header ("II*\0" or "MM\0*"), as PNG's eXIf
// chunk holds it and JPEG's APP1 segment holds it after "Exif\0\0". The
// thumbnail (tags 0x0201 and 0x0202 of IFD1) is decoded by `coder`, the
// row of the format thumbnails are coded in, handed to
// `filter`, encoded again and written at the end of the block, in place of
// the old one when that was last; the two tags are updated in place and the
// old thumbnail's bytes, where it was not last, are zeroed. Nothing else
// moves or changes. An odd layout, a thumbnail that is not JPEG or does not
// decode, or a filter that returns false removes the thumbnail: IFD0's link
// to IFD1 becomes 0, and the old thumbnail's bytes are zeroed where they
// were found to belong to it alone. Safe on any bytes, with work and memory bounded by the
// block's size and the limits above. *out receives the new block in every
// outcome.
ThumbnailResult FilterExifThumbnail(const std::vector<uint8_t> &exif, const ImageFormatRow &coder,
                                    const std::function<bool(Image &)> &filter, std::vector<uint8_t> *out);

// The block without its thumbnail, for an output with too little room for
// it: IFD0's link to IFD1 becomes 0, IFD1's table, values and JPEG
// thumbnail are zeroed where they belong to IFD1 alone, and the zeros at
// the end of the block after every other IFD's data are cut off. Nothing
// moves. False, *out a copy, when there is no IFD1 to cut.
bool CutExifThumbnail(const std::vector<uint8_t> &exif, std::vector<uint8_t> *out);

#endif
