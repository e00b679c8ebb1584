#include "host/codecs/metadata/cmyk_conversion.h"

#include <lcms2.h>

#include "host/codecs/model/image_metadata.h"
#include "host/codecs/model/sample_levels.h"

namespace {

// libvips's default for icc_import and icc_transform (8.14), without black
// point compensation, as there.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;

// Little CMS's 8-bit CMYK has 0 for no ink; its reversed flavour is
// Adobe's, 255 for no ink, so inverted rows go in as they are.
cmsUInt32Number CmykFormat(bool inverted, bool sixteenBit) {
    if (sixteenBit) return inverted ? TYPE_CMYK_16_REV : TYPE_CMYK_16;
    return inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
}

// A profile that fails shows as a null handle; the message is not wanted.
void IgnoreMessage(cmsContext, cmsUInt32Number, const char *) {}

cmsHTRANSFORM TransformToSrgb(cmsContext context, const std::vector<uint8_t> &profile, bool inverted,
                              bool sixteenBit) {
    cmsHPROFILE cmyk = cmsOpenProfileFromMemTHR(context, profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (cmyk == nullptr) return nullptr;
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
    cmsHTRANSFORM transform = nullptr;
    // The header was checked before; Little CMS reads its own copy of it.
    if (srgb != nullptr && cmsGetColorSpace(cmyk) == cmsSigCmykData)
        transform = cmsCreateTransformTHR(context, cmyk, CmykFormat(inverted, sixteenBit), srgb, TYPE_BGR_8, kIntent, 0);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    return transform;
}

}  // namespace

// Each of red, green and blue is (1 - C)(1 - K) of full scale, rounded to
// the nearest level (no product of two levels falls on a half).
void CmykRowToBgr(const uint8_t *cmyk, uint8_t *bgr, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            bgr[2 - c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
    }
}

namespace {

// The same at 16 bits, rounded, then at its nearest 8-bit level.
void Cmyk16RowToBgr(const uint16_t *cmyk, uint8_t *bgr, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const uint32_t k = inverted ? cmyk[3] : 65535u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t ink = inverted ? cmyk[c] : 65535u - cmyk[c];
            const uint32_t wide = static_cast<uint32_t>((uint64_t{ink} * k + 32767) / 65535);
            bgr[2 - c] = NearestLevel16(wide);
        }
    }
}

}  // namespace

CmykToBgr::~CmykToBgr() { Release(); }

void CmykToBgr::Release() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
    if (context_ != nullptr) cmsDeleteContext(static_cast<cmsContext>(context_));
    transform_ = context_ = nullptr;
}

bool CmykToBgr::Prepare(const std::vector<uint8_t> &profile, bool inverted, bool sixteenBit) {
    Release();
    inverted_ = inverted;
    if (ColourSpaceOf(profile) != ProfileColourSpace::Cmyk) return false;
    context_ = cmsCreateContext(nullptr, nullptr);
    if (context_ == nullptr) return false;
    cmsSetLogErrorHandlerTHR(static_cast<cmsContext>(context_), IgnoreMessage);
    transform_ = TransformToSrgb(static_cast<cmsContext>(context_), profile, inverted, sixteenBit);
    if (transform_ == nullptr) Release();
    return ThroughProfile();
}

void CmykToBgr::ConvertRow(const uint8_t *cmyk, uint8_t *bgr, int width) const {
    if (transform_ != nullptr)
        cmsDoTransform(transform_, cmyk, bgr, static_cast<cmsUInt32Number>(width));
    else
        CmykRowToBgr(cmyk, bgr, width, inverted_);
}

void CmykToBgr::ConvertRow16(const uint16_t *cmyk, uint8_t *bgr, int width) const {
    if (transform_ != nullptr)
        cmsDoTransform(transform_, cmyk, bgr, static_cast<cmsUInt32Number>(width));
    else
        Cmyk16RowToBgr(cmyk, bgr, width, inverted_);
}
