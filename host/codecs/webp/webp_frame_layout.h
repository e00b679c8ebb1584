// The frames of an image laid out as a WebP animation holds them. WebP puts
// frames at even offsets only, inside the canvas, and disposes a frame by
// leaving it or clearing its rectangle; GIF's frames may sit at odd offsets
// or ask for the canvas to be put back, and TIFF's pages have no canvas at
// all. Each frame that WebP can hold as it is stays as the file stored it;
// any other is written as the rectangle of the canvas it changes, drawn
// (and grown to even offsets), so that a viewer shows every frame as the
// input's own viewer would.
#ifndef FILTERHOST_WEBP_FRAME_LAYOUT_H
#define FILTERHOST_WEBP_FRAME_LAYOUT_H

#include <stdint.h>

#include <vector>

#include "host/codecs/model/image.h"

struct WebPFrameToWrite {
    const Image *stored = nullptr;  // written as it is; null: `drawn` is
    Image drawn;                    // a rectangle of the canvas, as it shows then
    const ImageMetadata *coding = nullptr;  // whose coding (lossless, quality) it is written in
    int32_t left = 0, top = 0;  // even
    int32_t durationMs = 0;
    bool disposeToBackground = false;
    bool blend = false;

    const Image &pixels() const { return stored ? *stored : drawn; }
};

struct WebPFrameLayout {
    int32_t canvasWidth = 0, canvasHeight = 0;
    std::vector<WebPFrameToWrite> frames;
};

// `image` and its later frames as WebP frames. Pages (a canvas of 0 x 0)
// go on a canvas as wide and as tall as the largest, each shown alone.
WebPFrameLayout LayOutWebPFrames(const Image &image);

#endif
