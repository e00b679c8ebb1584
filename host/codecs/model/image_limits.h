// The sizes a decoder accepts, checked from the header before any pixel
// memory is allocated.
#ifndef FILTERHOST_IMAGE_LIMITS_H
#define FILTERHOST_IMAGE_LIMITS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/codecs/model/format_row.h"
#include "plugin/zk_rev.h"

// The largest width whose row buffer the plug-in can count (3 * width + 100
// must fit in a signed 32-bit integer).
constexpr int32_t kMaxPluginWidth = ZK_REV_MAX_WIDTH;
// Pixels held in memory at most (1 GiB of colour and alpha) by the
// whole-image way, so that a header claiming a vast image is refused
// before anything is allocated. Images whose rows stream have no such
// bound.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
// Images that stream go that way only above this many pixels (16.8 MP):
// below it the whole-image way is as light, and faster in a batch.
constexpr int64_t kStreamAbovePixels = int64_t{1} << 24;

// True when a width x height image from a file of `fileBytes` bytes may be
// decoded; otherwise false with the reason in *error. Beyond the two limits
// above, a header may not claim more pixels than its format could pack into
// the file: such a file is truncated or corrupt.
bool AcceptDimensions(const ImageFormatRow &format, int64_t width, int64_t height, uint64_t fileBytes, std::string *error);

// The same without the bound of the file's size, for images whose rows
// may cost next to nothing (fax), which their decoder bounds otherwise.
bool AcceptDimensionsInMemory(const ImageFormatRow &format, int64_t width, int64_t height, std::string *error);

// The same for an image whose rows stream: every check but the bound on
// pixels held in memory.
bool AcceptStreamedDimensions(const ImageFormatRow &format, int64_t width, int64_t height, uint64_t fileBytes,
                              std::string *error);

// False with the reason in *error when width x height pixels are more than
// the whole-image way holds.
bool FitsInMemory(int64_t width, int64_t height, std::string *error);

// False with the reason in *error when one more frame of width x height,
// after frames of `pixelsSoFar` pixels in all, takes the file past what the
// whole-image way holds: the frames of a file are held together.
bool FrameFitsInMemory(int64_t pixelsSoFar, int64_t width, int64_t height, std::string *error);

#endif
