// An image as filterhost holds it: 24-bit rows in the plug-in's layout
// (blue, green, red), with any alpha kept aside untouched, and what its
// file carried beside the pixels.
#ifndef FILTERHOST_IMAGE_H
#define FILTERHOST_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "host/codecs/model/image_metadata.h"

// How a frame of an animation is shown, as GIF and WebP describe it.
enum class FrameDisposal {
    Unspecified,  // GIF's 0: the viewer's choice, which is to leave it
    Keep,         // left in place for the next frame to draw over
    Background,   // its rectangle cleared (to transparent) after it shows
    Previous,     // the canvas put back as it was before it
};

// Where a frame sits on the canvas and how long it shows. A still image,
// and a page of a multi-page file, sit at 0,0 with no timing.
struct FramePlacement {
    int32_t left = 0, top = 0;
    int32_t delayMs = -1;  // -1: the file does not say
    FrameDisposal disposal = FrameDisposal::Unspecified;
    bool blend = true;  // drawn over the canvas through its alpha; false: it replaces its rectangle
};

// What a file of several frames says of them all. A canvas of 0 x 0 means
// the frames are pages, each its own size (TIFF).
struct Animation {
    int32_t canvasWidth = 0, canvasHeight = 0;
    // How many times the animation plays, as WebP and ImageMagick count:
    // 0 for ever; -1: the file does not say. (GIF's NETSCAPE2.0 block counts
    // the repeats after the first play, one less.)
    int32_t loopCount = -1;
    uint32_t background = 0;  // 0xAARRGGBB, as WebP gives it
};

// An allocator whose elements are left as they are when a vector grows
// (resize), so that a frame's pixel bytes can be made ready on several
// threads at once (AllocateImage) instead of zeroed on one.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U> &) noexcept {}
    template <typename U>
    void construct(U *at) noexcept {
        ::new (static_cast<void *>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

using PixelBytes = std::vector<uint8_t, UnfilledAllocator<uint8_t>>;

// Pixels compared with plain bytes, as tests hold them, byte for byte.
inline bool operator==(const PixelBytes &pixels, const std::vector<uint8_t> &bytes) {
    return pixels.size() == bytes.size() && std::equal(pixels.begin(), pixels.end(), bytes.begin());
}
inline bool operator==(const std::vector<uint8_t> &bytes, const PixelBytes &pixels) { return pixels == bytes; }
inline bool operator!=(const PixelBytes &pixels, const std::vector<uint8_t> &bytes) { return !(pixels == bytes); }
inline bool operator!=(const std::vector<uint8_t> &bytes, const PixelBytes &pixels) { return !(pixels == bytes); }

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    PixelBytes bgr;              // 3 bytes a pixel, rows top to bottom, no padding
    std::vector<uint8_t> alpha;  // one byte a pixel, or empty
    // What the file carried beside the pixels. On a later frame only what
    // is that frame's own: its coding (palette, quality), and a page's
    // profile and resolution.
    ImageMetadata metadata;
    FramePlacement placement;
    // The first frame's alone: the file's animation, and its frames (or
    // pages) after the first, in order, each a whole image the plug-in
    // filters in turn. Empty for a single image.
    Animation animation;
    std::vector<Image> laterFrames;

    size_t frameCount() const { return 1 + laterFrames.size(); }
};

#endif
