// The one narrowing every decoder uses, against the nearest level worked
// out in floating point, for every value of every depth up to 16 bits and
// for spot values of 32.
#include "host/codecs/model/sample_levels.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

int Nearest(double v, unsigned bits) { return static_cast<int>(floor(v * 255.0 / (ldexp(1.0, bits) - 1.0) + 0.5)); }

TEST(SampleLevels, EveryValueOfEveryDepthGoesToTheNearestLevel) {
    for (unsigned bits = 1; bits <= 16; ++bits) {
        const uint32_t max = (1u << bits) - 1;
        for (uint32_t v = 0; v <= max; ++v) {
            ASSERT_EQ(NearestLevel(v, bits), Nearest(v, bits)) << bits << " bits, " << v;
            ASSERT_EQ(NearestLevelDeep(v, bits), Nearest(v, bits)) << bits << " bits, " << v;
        }
    }
    for (uint32_t v = 0; v <= 65535; ++v) ASSERT_EQ(NearestLevel16(v), Nearest(v, 16)) << v;
}

TEST(SampleLevels, SixteenBitValuesBetweenLevelsRoundBothWays) {
    // 13105 is 50.99 levels, 128 is 0.498, 385 is 1.498: the level below
    // would give 50, 0 and 1.
    EXPECT_EQ(NearestLevel16(13105), 51);
    EXPECT_EQ(NearestLevel16(128), 0);
    EXPECT_EQ(NearestLevel16(129), 1);
    EXPECT_EQ(NearestLevel16(385), 1);
    EXPECT_EQ(NearestLevel16(386), 2);
    EXPECT_EQ(NearestLevel16(65535), 255);
}

TEST(SampleLevels, ThirtyTwoBitSamples) {
    for (uint64_t v : {uint64_t{0}, uint64_t{8421504}, uint64_t{2147483647}, uint64_t{2155905152}, uint64_t{4294967295}})
        EXPECT_EQ(NearestLevel(v, 32), Nearest(static_cast<double>(v), 32)) << v;
}

}  // namespace
