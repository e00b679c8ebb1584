// A frame's pixel memory made ready on several threads at once: memory
// new from the system costs a fault on each page when first written, some
// 30 ms for a 14.7-MP frame on one thread under Wine, which the threads
// share out.
#ifndef FILTERHOST_IMAGE_MEMORY_H
#define FILTERHOST_IMAGE_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "host/codecs/model/image.h"

// `size` bytes from `bytes` set to 0, in parts at once where they are many.
void ZeroOnThreads(uint8_t *bytes, size_t size);

// Whether AllocateImage clears the colour. A decoder that writes every
// pixel before the image is used, or else fails, leaves it unfilled, and
// its threads are then the first to touch the pages they fill.
enum class PixelFill { Black, Unfilled };

// Fills `image` for width x height pixels of the given source channels:
// colour cleared to black (unless asked not to), alpha (when the source
// has it) to opaque.
void AllocateImage(int32_t width, int32_t height, int sourceChannels, Image *image,
                   PixelFill fill = PixelFill::Black);

#endif
