// What JPEG's stripes share, written and read alike: how many stripes an
// image is worth, which MCU rows each takes, how they run on threads, and
// how a stripe's failure becomes the image's. A stripe is a whole number
// of MCU rows worked by a libjpeg object of its own.
#ifndef FILTERHOST_JPEG_STRIPE_WORK_H
#define FILTERHOST_JPEG_STRIPE_WORK_H

#include <stdint.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <vector>

#include <jpeglib.h>

#include "host/codecs/shared/parallel_work.h"

// `asked` stripes, or with 0 as many as the processors and the image's
// size make worth it; never more than the image has MCU rows.
unsigned JpegStripeCount(uint64_t pixels, JDIMENSION mcuRows, unsigned asked);

// The first MCU row of stripe `s` of `count` (s == count: the end).
inline JDIMENSION JpegStripeStart(JDIMENSION mcuRows, unsigned s, unsigned count) {
    return static_cast<JDIMENSION>(uint64_t{mcuRows} * s / count);
}

// How a stripe's libjpeg object failed, for the image's to fail the same
// way, with the same message.
struct JpegStripeFailure {
    int code = 0;  // 0: it did not
    jpeg_error_mgr message = {};

    void Note(const jpeg_error_mgr &errors);
    void NoteOutOfMemory();
};

// Ends the image's work through its error_exit, as the stripe's ended.
void FailAsJpegStripeDid(j_common_ptr info, const JpegStripeFailure &failed);

// work(&stripe) for every stripe at once, the first on this thread.
template <typename Stripe, typename Work>
void RunJpegStripes(std::vector<Stripe> *stripes, const Work &work) {
    RunParts(static_cast<unsigned>(stripes->size()), [&](unsigned s) { work(&(*stripes)[s]); });
}

#endif
