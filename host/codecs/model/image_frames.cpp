/*
 * Reduces an image of several frames to its first, redrawn at canvas size when its rectangle
 * differs from the canvas. The later frames are dropped before the canvas is allocated, so both
 * need not be in memory together.
 */
#include "host/codecs/model/image_frames.h"

#include <algorithm>

namespace {

bool CoversCanvas(const Image &frame) {
    const Animation &canvas = frame.animation;
    if (canvas.canvasWidth == 0 || canvas.canvasHeight == 0) return true;  // pages: each its own size
    // Only an exact match counts: a frame larger than the canvas also goes through PlaceOnCanvas,
    // which crops it.
    return frame.placement.left == 0 && frame.placement.top == 0 && frame.width == canvas.canvasWidth &&
           frame.height == canvas.canvasHeight;
}

// The frame's rectangle copied into a transparent canvas, clipped to it.
void PlaceOnCanvas(Image *frame) {
    const int32_t width = frame->animation.canvasWidth, height = frame->animation.canvasHeight;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    PixelBytes bgr(pixels * 3, 0);
    std::vector<uint8_t> alpha(pixels, 0);
    const int32_t left = frame->placement.left, top = frame->placement.top;
    const int32_t right = std::min(width, left + frame->width), bottom = std::min(height, top + frame->height);
    // With left -2 and a frame 5 wide, x runs from 0 to 2 and reads frame columns 2 to 4.
    for (int32_t y = std::max(0, top); y < bottom; ++y) {
        for (int32_t x = std::max(0, left); x < right; ++x) {
            const size_t from = static_cast<size_t>(y - top) * frame->width + (x - left);
            const size_t to = static_cast<size_t>(y) * width + x;
            std::copy_n(frame->bgr.data() + from * 3, 3, bgr.data() + to * 3);
            // A frame without alpha is opaque, which sets its pixels apart from the uncovered
            // canvas at 0.
            alpha[to] = frame->alpha.empty() ? 255 : frame->alpha[from];
        }
    }
    frame->width = width;
    frame->height = height;
    frame->bgr.swap(bgr);
    frame->alpha.swap(alpha);
    frame->placement.left = frame->placement.top = 0;
}

}  // namespace

size_t KeepFirstFrameOnCanvas(Image *image) {
    // Counted before the clear, which empties the list.
    const size_t leftOut = image->laterFrames.size();
    image->laterFrames.clear();
    image->laterFrames.shrink_to_fit();
    if (!CoversCanvas(*image)) PlaceOnCanvas(image);
    return leftOut;
}
