// CIE L*a*b* relative to a white point (x, y chromaticity) to sRGB through Little CMS, a
// row at a time, relative colorimetric as the CMYK conversion is. Each
// holds its own Little CMS context: files decode on several threads.
#ifndef FILTERHOST_TIFF_LAB_H
#define FILTERHOST_TIFF_LAB_H

#include <stdint.h>

#include <lcms2.h>

class LabToBgr {
public:
    LabToBgr() = default;
    ~LabToBgr();
    LabToBgr(const LabToBgr &) = delete;
    LabToBgr &operator=(const LabToBgr &) = delete;

    // False when Little CMS could not build the transform.
    bool Prepare(double whiteX, double whiteY);
    // `lab`: L* (0 to 100), a*, b* for each of `width` pixels.
    void ConvertRow(const double *lab, uint8_t *bgr, int width) const;

private:
    cmsCIEXYZ white_ = {};
    void *context_ = nullptr;    // cmsContext
    void *transform_ = nullptr;  // cmsHTRANSFORM
};

#endif
