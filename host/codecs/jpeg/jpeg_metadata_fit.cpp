/*
 * Decides which metadata blocks fit JPEG's marker segments and words the reason for those that
 * don't. FitToJpeg answers one place at a time: true means the decision is made here and recorded
 * in the MetadataFit, false leaves the place to the shared rule. A block left out gets a leftOut
 * entry and no kept bit. EXIF alone has a middle way, which FitExif learns by running ExifForJpeg
 * on the block.
 */
#include "host/codecs/jpeg/jpeg_metadata_fit.h"

#include <string>

#include "host/codecs/jpeg/jpeg_coding.h"
#include "host/codecs/jpeg/jpeg_segments.h"
#include "host/codecs/metadata/exif_thumbnail.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace {

std::string Bytes(size_t n) { return std::to_string(n) + " bytes"; }

// "70000 bytes, more than the 65527 one APP1 segment holds".
std::string TooLarge(size_t size, size_t most, const char *segments) {
    return Bytes(size) + ", more than the " + std::to_string(most) + " " + segments + " hold";
}

bool FitExif(const ImageMetadata &metadata, MetadataFit *fit) {
    if (!IsExifBlock(metadata.exif) || metadata.exif.size() <= kMostExifBytes) return false;
    bool thumbnailCut = false;
    // The block is over the limit here, so never empty itself: an empty result can only mean that
    // nothing fits.
    if (ExifForJpeg(metadata.exif, &thumbnailCut).empty()) {
        fit->leftOut.push_back({"EXIF", TooLarge(metadata.exif.size(), kMostExifBytes, "one APP1 segment can") +
                                            (thumbnailCut ? ", even without its thumbnail" : "")});
        return true;
    }
    // Kept and named in leftOut at once, since only the thumbnail is lost.
    fit->kept |= kPlaceExif;
    fit->leftOut.push_back({"EXIF thumbnail", "the EXIF block is " + TooLarge(metadata.exif.size(), kMostExifBytes,
                                                                              "one APP1 segment can") +
                                                  " with it"});
    return true;
}

}  // namespace

std::vector<uint8_t> ExifForJpeg(const std::vector<uint8_t> &exif, bool *thumbnailCut) {
    *thumbnailCut = false;
    if (exif.size() <= kMostExifBytes) return exif;
    std::vector<uint8_t> cut;
    *thumbnailCut = CutExifThumbnail(exif, &cut);
    // The flag stays true even when the cut block is still too large: 70000 bytes cut to 67000
    // give an empty result with *thumbnailCut set, from which FitExif adds "even without its
    // thumbnail".
    return *thumbnailCut && cut.size() <= kMostExifBytes ? cut : std::vector<uint8_t>();
}

bool FitToJpeg(MetadataPlace place, const ImageMetadata &metadata, MetadataFit *fit) {
    switch (place) {
        case kPlaceExif: return FitExif(metadata, fit);
        case kPlaceXmp:
            if (metadata.xmp.size() <= kMostXmpBytes) return false;
            fit->leftOut.push_back({"XMP", TooLarge(metadata.xmp.size(), kMostXmpBytes, "one APP1 segment can") +
                                               ", and extended XMP is not written"});
            return true;
        case kPlaceIccProfile:
            // The limit is 255 * 65519 = 16707345 bytes; a profile of exactly that size still
            // fits.
            if (metadata.iccProfile.size() <= kMostIccBytes) return false;
            fit->leftOut.push_back(
                {"ICC profile", TooLarge(metadata.iccProfile.size(), kMostIccBytes, "JPEG's 255 APP2 segments")});
            return true;
        case kPlaceFormatOwn:
            // A JPEG's own segments go back into a JPEG; another format's
            // have no place here (the shared rule says so).
            if (CodingOf<JpegCoding>(metadata) == nullptr) return false;
            fit->kept |= kPlaceFormatOwn;
            return true;
        default: return false;
    }
}
