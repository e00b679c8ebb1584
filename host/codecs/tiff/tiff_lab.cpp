#include "host/codecs/tiff/tiff_lab.h"

#include <vector>

#include <lcms2.h>

LabToBgr::~LabToBgr() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
    if (context_ != nullptr) cmsDeleteContext(static_cast<cmsContext>(context_));
}

// Little CMS's L*a*b* is relative to D50, its connection space's white; a
// file's colours relative to another white are carried over to D50 by
// Bradford's adaptation first, as a reader that converts through XYZ
// under the file's own white (ImageMagick) sees them.
bool LabToBgr::Prepare(double whiteX, double whiteY) {
    const cmsCIExyY white = {whiteX, whiteY, 1.0};
    cmsxyY2XYZ(&white_, &white);
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    context_ = context;
    if (context == nullptr) return false;
    cmsHPROFILE lab = cmsCreateLab4ProfileTHR(context, nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
    if (lab != nullptr && srgb != nullptr)
        transform_ = cmsCreateTransformTHR(context, lab, TYPE_Lab_DBL, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (lab != nullptr) cmsCloseProfile(lab);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    return transform_ != nullptr;
}

void LabToBgr::ConvertRow(const double *lab, uint8_t *bgr, int width) const {
    std::vector<cmsCIELab> d50(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x, lab += 3) {
        const cmsCIELab own = {lab[0], lab[1], lab[2]};
        cmsCIEXYZ xyz, adapted;
        cmsLab2XYZ(&white_, &xyz, &own);
        cmsAdaptToIlluminant(&adapted, &white_, cmsD50_XYZ(), &xyz);
        cmsXYZ2Lab(cmsD50_XYZ(), &d50[static_cast<size_t>(x)], &adapted);
    }
    cmsDoTransform(transform_, d50.data(), bgr, static_cast<cmsUInt32Number>(width));
}
