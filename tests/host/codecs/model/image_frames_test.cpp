// An output of one image gets a file's first frame as a viewer first shows
// it: on the canvas, transparent where the frame does not reach.
#include <gtest/gtest.h>

#include "host/codecs/model/image_frames.h"

namespace {

// Fills every byte with one value and leaves alpha, placement and canvas at their defaults, so
// each test sets only what it is about.
Image Frame(int32_t width, int32_t height, uint8_t value) {
    Image frame;
    frame.width = width;
    frame.height = height;
    frame.bgr.assign(static_cast<size_t>(width) * height * 3, value);
    return frame;
}

TEST(KeepFirstFrameOnCanvas, DropsLaterFramesAndCountsThem) {
    Image image = Frame(4, 3, 7);
    image.animation.canvasWidth = 4;
    image.animation.canvasHeight = 3;
    image.laterFrames.push_back(Frame(4, 3, 8));
    image.laterFrames.push_back(Frame(2, 2, 9));
    // The count covers the later frames alone, not the one that is kept.
    EXPECT_EQ(KeepFirstFrameOnCanvas(&image), 2u);
    EXPECT_TRUE(image.laterFrames.empty());
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.bgr, std::vector<uint8_t>(36, 7));
    EXPECT_TRUE(image.alpha.empty());  // it covers the canvas: nothing changes
}

TEST(KeepFirstFrameOnCanvas, PlacesAFrameThatDoesNotCoverTheCanvas) {
    Image image = Frame(2, 1, 200);
    image.alpha = {255, 10};
    image.placement.left = 1;
    image.placement.top = 2;
    image.animation.canvasWidth = 3;
    image.animation.canvasHeight = 3;
    EXPECT_EQ(KeepFirstFrameOnCanvas(&image), 0u);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 3);
    // Pixel (x, y) is entry y * 3 + x, so a frame at left 1, top 2 starts at 2 * 3 + 1 = 7. Its
    // own alphas, 255 and 10, move with it.
    const std::vector<uint8_t> alpha = {0, 0, 0, 0, 0, 0, 0, 255, 10};
    EXPECT_EQ(image.alpha, alpha);
    for (size_t pixel = 0; pixel < 9; ++pixel)
        EXPECT_EQ(image.bgr[pixel * 3], pixel >= 7 ? 200 : 0) << pixel;
    // The image is now the canvas itself, so an offset left here would shift it twice.
    EXPECT_EQ(image.placement.left, 0);
    EXPECT_EQ(image.placement.top, 0);
}

TEST(KeepFirstFrameOnCanvas, ClipsAFrameThatReachesPastTheCanvas) {
    Image image = Frame(3, 2, 50);
    // Only the frame's top left pixel lands on the 3 x 2 canvas, at 1 * 3 + 2 = 5. The frame has
    // no alpha of its own, so that pixel becomes 255.
    image.placement.left = 2;
    image.placement.top = 1;
    image.animation.canvasWidth = 3;
    image.animation.canvasHeight = 2;
    KeepFirstFrameOnCanvas(&image);
    const std::vector<uint8_t> alpha = {0, 0, 0, 0, 0, 255};
    EXPECT_EQ(image.alpha, alpha);
    EXPECT_EQ(image.bgr[5 * 3], 50);
}

TEST(KeepFirstFrameOnCanvas, LeavesPagesTheirOwnSize) {
    Image image = Frame(5, 2, 1);
    // With no canvas set, a larger later page is dropped and counted but does not change the first
    // one's size.
    image.laterFrames.push_back(Frame(9, 9, 2));
    EXPECT_EQ(KeepFirstFrameOnCanvas(&image), 1u);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 2);
    EXPECT_TRUE(image.alpha.empty());
}

}  // namespace
