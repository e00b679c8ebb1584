#include "host/codecs/webp/webp_frame_layout.h"

#include <string.h>

#include <algorithm>

namespace {

// WebP's limit on a frame's duration (24 bits).
constexpr int32_t kMostDurationMs = (1 << 24) - 1;

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool empty() const { return left >= right || top >= bottom; }
};

Rect Union(const Rect &a, const Rect &b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// A canvas as a viewer holds it: BGRA, transparent black to start with.
struct Canvas {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    Canvas(int32_t w, int32_t h) : width(w), height(h), bgra(static_cast<size_t>(w) * h * 4, 0) {}
    uint8_t *at(int32_t x, int32_t y) { return bgra.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const uint8_t *at(int32_t x, int32_t y) const {
        return bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
};

// How a frame is shown: pages each alone at the corner, replacing what was
// there and cleared after; an animation's frames as they say.
struct Showing {
    int32_t left, top;
    FrameDisposal disposal;
    bool blend;
};

Showing ShowingOf(const Image &frame, bool pages) {
    if (pages) return {0, 0, FrameDisposal::Background, false};
    const FramePlacement &p = frame.placement;
    return {p.left, p.top, p.disposal, p.blend};
}

Rect Covered(const Image &frame, const Showing &showing, const Canvas &canvas) {
    Rect r{std::max(showing.left, 0), std::max(showing.top, 0), std::min(canvas.width, showing.left + frame.width),
           std::min(canvas.height, showing.top + frame.height)};
    return r.empty() ? Rect() : r;
}

bool HoldsAsStored(const Image &frame, const Showing &showing, int32_t canvasWidth, int32_t canvasHeight) {
    return showing.left >= 0 && showing.top >= 0 && showing.left % 2 == 0 && showing.top % 2 == 0 &&
           showing.left + int64_t{frame.width} <= canvasWidth && showing.top + int64_t{frame.height} <= canvasHeight &&
           showing.disposal != FrameDisposal::Previous;
}

// libwebp's own blending of a non-premultiplied pixel over another, so that
// a drawn frame is what its viewer would have shown.
void BlendOver(const uint8_t *src, uint8_t srcAlpha, uint8_t *dst) {
    if (srcAlpha == 0) return;
    if (srcAlpha == 255) {
        memcpy(dst, src, 3);
        dst[3] = 255;
        return;
    }
    const uint32_t dstFactor = (dst[3] * (256u - srcAlpha)) >> 8;
    const uint32_t alpha = srcAlpha + dstFactor;
    const uint32_t scale = (1u << 24) / alpha;
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(((src[c] * srcAlpha + dst[c] * dstFactor) * scale) >> 24);
    dst[3] = static_cast<uint8_t>(alpha);
}

void Draw(const Image &frame, const Showing &showing, Canvas *canvas) {
    const Rect r = Covered(frame, showing, *canvas);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const size_t i = static_cast<size_t>(y - showing.top) * frame.width + (x - showing.left);
            const uint8_t alpha = frame.alpha.empty() ? 255 : frame.alpha[i];
            uint8_t *dst = canvas->at(x, y);
            if (showing.blend) {
                BlendOver(&frame.bgr[i * 3], alpha, dst);
            } else {
                memcpy(dst, &frame.bgr[i * 3], 3);
                dst[3] = alpha;
            }
        }
}

void Clear(const Rect &r, Canvas *canvas) {
    for (int32_t y = r.top; y < r.bottom; ++y)
        memset(canvas->at(r.left, y), 0, static_cast<size_t>(r.right - r.left) * 4);
}

// The smallest rectangle outside which the two canvases agree.
Rect Differing(const Canvas &a, const Canvas &b) {
    Rect r{a.width, a.height, 0, 0};
    for (int32_t y = 0; y < a.height; ++y) {
        const uint8_t *rowA = a.at(0, y), *rowB = b.at(0, y);
        if (memcmp(rowA, rowB, static_cast<size_t>(a.width) * 4) == 0) continue;
        int32_t first = 0, last = a.width - 1;
        while (memcmp(rowA + first * 4, rowB + first * 4, 4) == 0) ++first;
        while (memcmp(rowA + last * 4, rowB + last * 4, 4) == 0) --last;
        r = {std::min(r.left, first), std::min(r.top, y), std::max(r.right, last + 1), y + 1};
    }
    return r.empty() ? Rect() : r;
}

// The canvas's rectangle as an image; without alpha where all of it is opaque.
Image Crop(const Canvas &canvas, const Rect &r) {
    Image image;
    image.width = r.right - r.left;
    image.height = r.bottom - r.top;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    image.bgr.resize(count * 3);
    image.alpha.resize(count);
    bool opaque = true;
    size_t i = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x, ++i) {
            const uint8_t *p = canvas.at(x, y);
            memcpy(&image.bgr[i * 3], p, 3);
            image.alpha[i] = p[3];
            opaque = opaque && p[3] == 255;
        }
    if (opaque) image.alpha.clear();
    return image;
}

int32_t DurationOf(const Image &frame) { return std::clamp(frame.placement.delayMs, 0, kMostDurationMs); }

WebPFrameToWrite AsStored(const Image &frame, const Showing &showing) {
    WebPFrameToWrite out;
    out.stored = &frame;
    out.coding = &frame.metadata;
    out.left = showing.left;
    out.top = showing.top;
    out.durationMs = DurationOf(frame);
    out.disposeToBackground = showing.disposal == FrameDisposal::Background;
    out.blend = showing.blend;
    return out;
}

// Plays the frames on two canvases: what the input shows, and what the
// frames written so far show. A frame WebP holds as it is, on a canvas that
// agrees so far, is written as it is; any other is written as the rectangle
// where the two would differ once it shows, drawn from the input's canvas
// and replacing that rectangle.
void LayOutByPlaying(const std::vector<const Image *> &frames, bool pages, WebPFrameLayout *layout) {
    Canvas shown(layout->canvasWidth, layout->canvasHeight), written = shown;
    for (const Image *frame : frames) {
        const Showing showing = ShowingOf(*frame, pages);
        const Rect covered = Covered(*frame, showing, shown);
        const Rect differing = Differing(shown, written);
        std::vector<uint8_t> before;
        if (showing.disposal == FrameDisposal::Previous) before = shown.bgra;
        Draw(*frame, showing, &shown);
        if (differing.empty() && HoldsAsStored(*frame, showing, layout->canvasWidth, layout->canvasHeight)) {
            layout->frames.push_back(AsStored(*frame, showing));
            written.bgra = shown.bgra;
            if (showing.disposal == FrameDisposal::Background) Clear(covered, &written);
        } else {
            Rect r = Union(covered, differing);
            if (r.empty()) r = {0, 0, 1, 1};  // nothing changes: one pixel, the same again
            r.left &= ~1;
            r.top &= ~1;
            WebPFrameToWrite out;
            out.drawn = Crop(shown, r);
            out.coding = &frame->metadata;
            out.left = r.left;
            out.top = r.top;
            out.durationMs = DurationOf(*frame);
            layout->frames.push_back(std::move(out));
            written.bgra = shown.bgra;
        }
        if (showing.disposal == FrameDisposal::Background) Clear(covered, &shown);
        if (showing.disposal == FrameDisposal::Previous) shown.bgra.swap(before);
    }
}

}  // namespace

WebPFrameLayout LayOutWebPFrames(const Image &image) {
    WebPFrameLayout layout;
    std::vector<const Image *> frames{&image};
    for (const Image &frame : image.laterFrames) frames.push_back(&frame);
    const bool pages = image.animation.canvasWidth <= 0 || image.animation.canvasHeight <= 0;
    if (pages) {
        for (const Image *frame : frames) {
            layout.canvasWidth = std::max(layout.canvasWidth, frame->width);
            layout.canvasHeight = std::max(layout.canvasHeight, frame->height);
        }
    } else {
        layout.canvasWidth = image.animation.canvasWidth;
        layout.canvasHeight = image.animation.canvasHeight;
    }
    const bool allAsStored = std::all_of(frames.begin(), frames.end(), [&](const Image *frame) {
        return HoldsAsStored(*frame, ShowingOf(*frame, pages), layout.canvasWidth, layout.canvasHeight);
    });
    if (!allAsStored) {
        LayOutByPlaying(frames, pages, &layout);
        return layout;
    }
    for (const Image *frame : frames) layout.frames.push_back(AsStored(*frame, ShowingOf(*frame, pages)));
    return layout;
}
