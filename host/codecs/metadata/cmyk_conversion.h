// CMYK rows, as the JPEG decoders get them from libjpeg, to blue-green-red.
// A file that embeds a CMYK profile is converted through it to sRGB with
// Little CMS, as libvips does; any other by the formula ImageMagick uses
// (its CMYK to sRGB): each of red, green and blue is the nearest level of
// (255 - ink)(255 - K) / 255. 16-bit inks (TIFF's) go the same ways, the
// formula at 16 bits, then narrowed to the nearest level.
#ifndef FILTERHOST_CMYK_CONVERSION_H
#define FILTERHOST_CMYK_CONVERSION_H

#include <stdint.h>

#include <vector>

// CMYK as libjpeg hands it over, coloured the way ImageMagick converts it.
// `inverted`: the inks are stored as 255 - ink, as files with an Adobe
// marker (Photoshop's) have them.
void CmykRowToBgr(const uint8_t *cmyk, uint8_t *bgr, int width, bool inverted);

// One file's conversion. Made before a decoder's jump point and set up by
// Prepare once the header is read, so that a libjpeg error jumping past
// the decoding still leaves the destructor to free the transform. Each
// holds its own Little CMS context: files decode on several threads.
class CmykToBgr {
public:
    CmykToBgr() = default;
    ~CmykToBgr();
    CmykToBgr(const CmykToBgr &) = delete;
    CmykToBgr &operator=(const CmykToBgr &) = delete;

    // Through `profile` (the file's ICC profile, empty for none) where it
    // is a CMYK profile that Little CMS opens and builds a transform from;
    // otherwise the formula, without a word: the pixels are still there.
    // True when through the profile.
    // `sixteenBit`: rows come through ConvertRow16 rather than ConvertRow.
    bool Prepare(const std::vector<uint8_t> &profile, bool inverted, bool sixteenBit = false);
    bool ThroughProfile() const { return transform_ != nullptr; }

    void ConvertRow(const uint8_t *cmyk, uint8_t *bgr, int width) const;
    // 16-bit inks, 0 for none, in the machine's order.
    void ConvertRow16(const uint16_t *cmyk, uint8_t *bgr, int width) const;

private:
    void Release();

    bool inverted_ = false;
    void *context_ = nullptr;    // cmsContext
    void *transform_ = nullptr;  // cmsHTRANSFORM
};

#endif
