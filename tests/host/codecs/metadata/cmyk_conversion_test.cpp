// CMYK rows through a CMYK profile, with the inks stored either way, and
// the formula for every profile that cannot serve: none, one for RGB, one
// that says CMYK without a CMYK table, one whose tags lie past its end.
#include "host/codecs/metadata/cmyk_conversion.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <vector>

namespace {

constexpr int kWidth = 6;
// No ink, full black, each ink alone, and two mixtures.
const uint8_t kInks[kWidth * 4] = {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0,
                                   0, 200, 0, 0, 30, 90, 160, 20, 128, 64, 32, 100};

std::vector<uint8_t> Inverted(const uint8_t *cmyk, size_t bytes) {
    std::vector<uint8_t> out(cmyk, cmyk + bytes);
    for (uint8_t &v : out) v = static_cast<uint8_t>(255 - v);
    return out;
}

// Each ink darkens and tints; black darkens all.
cmsInt32Number InksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void *) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    cmsCIELab lab;
    lab.L = 100 * (1 - k) * (1 - 0.25 * (c + m + y));
    lab.a = 60 * (m - c);
    lab.b = 60 * (y - m);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

std::vector<uint8_t> Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    std::vector<uint8_t> bytes;
    if (cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    cmsCloseProfile(profile);
    EXPECT_GT(bytes.size(), 200u) << "the profile was not saved";
    return bytes;
}

// A CMYK output profile of Little CMS's making, CMYK to Lab on a grid.
std::vector<uint8_t> CmykProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage *grid = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    cmsStageSampleCLut16bit(grid, InksToLab, nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, grid);
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    return Saved(profile);
}

std::vector<uint8_t> Converted(const CmykToBgr &conversion, const uint8_t *cmyk) {
    std::vector<uint8_t> bgr(kWidth * 3);
    conversion.ConvertRow(cmyk, bgr.data(), kWidth);
    return bgr;
}

std::vector<uint8_t> ByFormula(const uint8_t *cmyk, bool inverted) {
    std::vector<uint8_t> bgr(kWidth * 3);
    CmykRowToBgr(cmyk, bgr.data(), kWidth, inverted);
    return bgr;
}

TEST(CmykToBgr, ThroughTheProfileWithInksStoredEitherWay) {
    const std::vector<uint8_t> profile = CmykProfile();
    const std::vector<uint8_t> adobe = Inverted(kInks, sizeof kInks);
    CmykToBgr plain, inverted;
    ASSERT_TRUE(plain.Prepare(profile, false));
    ASSERT_TRUE(inverted.Prepare(profile, true));
    const std::vector<uint8_t> bgr = Converted(plain, kInks);
    EXPECT_EQ(Converted(inverted, adobe.data()), bgr);
    EXPECT_NE(bgr, ByFormula(kInks, false));
    // No ink is white, full black is black, cyan alone is more blue than red.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(bgr[c], 250) << c;
        EXPECT_LE(bgr[3 + c], 5) << c;
    }
    EXPECT_GT(bgr[6], bgr[8] + 50);
}

TEST(CmykToBgr, TheFormulaWithoutAUsableCmykProfile) {
    const std::vector<uint8_t> srgb = Saved(cmsCreate_sRGBProfile());
    std::vector<uint8_t> saysCmyk = srgb;
    std::copy_n("CMYK", 4, saysCmyk.begin() + 16);
    std::vector<uint8_t> tagsPastEnd = CmykProfile();
    ASSERT_GT(tagsPastEnd.size(), 200u);
    const uint32_t tags = (tagsPastEnd[128] << 24) | (tagsPastEnd[129] << 16) | (tagsPastEnd[130] << 8) | tagsPastEnd[131];
    for (uint32_t i = 0; i < tags; ++i) std::fill_n(tagsPastEnd.begin() + 136 + 12 * i, 4, 0x7f);
    const struct {
        const char *name;
        std::vector<uint8_t> profile;
    } cases[] = {
        {"no profile", {}},
        {"an RGB profile", srgb},
        {"an RGB profile whose header says CMYK", saysCmyk},
        {"a CMYK profile whose tags lie past its end", tagsPastEnd},
        {"a CMYK profile cut short", std::vector<uint8_t>(tagsPastEnd.begin(), tagsPastEnd.begin() + 200)},
    };
    const std::vector<uint8_t> adobe = Inverted(kInks, sizeof kInks);
    for (const auto &c : cases) {
        for (const bool inverted : {false, true}) {
            const uint8_t *cmyk = inverted ? adobe.data() : kInks;
            CmykToBgr conversion;
            EXPECT_FALSE(conversion.Prepare(c.profile, inverted)) << c.name;
            EXPECT_FALSE(conversion.ThroughProfile()) << c.name;
            EXPECT_EQ(Converted(conversion, cmyk), ByFormula(cmyk, inverted)) << c.name << (inverted ? ", inverted" : "");
        }
    }
}

}  // namespace
