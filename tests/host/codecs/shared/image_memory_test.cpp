// A new frame's pixels are zeroed in parts on several threads: every byte,
// at the part boundaries too, whatever the buffer held before.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/codecs/shared/image_memory.h"

namespace {

struct Size {
    int32_t width, height;
    int channels;
};

// Odd sizes: one too small for a second thread, and ones that part into
// uneven thirds and more.
const Size kSizes[] = {{1, 1, 3}, {3, 5, 4}, {2731, 1999, 3}, {4705, 3137, 4}};

TEST(AllocateImage, ZeroesEveryByteOverWhatWasThere) {
    for (const Size &size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        Image image;
        const size_t bytes = static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 3;
        image.bgr.assign(bytes + 4096, 0xAB);  // the memory reused, not fresh from the system
        AllocateImage(size.width, size.height, size.channels, &image);
        EXPECT_EQ(image.width, size.width);
        EXPECT_EQ(image.height, size.height);
        ASSERT_EQ(image.bgr.size(), bytes);
        const auto nonZero = std::find_if(image.bgr.begin(), image.bgr.end(), [](uint8_t v) { return v != 0; });
        EXPECT_EQ(nonZero - image.bgr.begin(), static_cast<ptrdiff_t>(bytes)) << "a byte left unzeroed";
        EXPECT_EQ(image.alpha.size(), size.channels == 4 ? bytes / 3 : 0u);
        EXPECT_TRUE(std::all_of(image.alpha.begin(), image.alpha.end(), [](uint8_t v) { return v == 255; }));
    }
}

}  // namespace
