// What becomes of a file's frames when its output holds one image only.
#ifndef FILTERHOST_IMAGE_FRAMES_H
#define FILTERHOST_IMAGE_FRAMES_H

#include <stddef.h>

#include "host/codecs/model/image.h"

// Keeps the first frame alone, drawn on the file's canvas as a viewer first
// shows it: where the frame does not cover the canvas, transparent (black).
// Returns how many frames were left out.
size_t KeepFirstFrameOnCanvas(Image *image);

#endif
