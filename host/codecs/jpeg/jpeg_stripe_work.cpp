#include "host/codecs/jpeg/jpeg_stripe_work.h"

#include <string.h>

#include <algorithm>

#include <jerror.h>

#include "host/codecs/jpeg/jpeg_session.h"

namespace {

// Stripes at once, and the fewest pixels worth one: a million pixels take
// several milliseconds to code or decode (14.7 MP at 4:2:0 took 80 to 100 ms to code on one
// thread under Wine, and 50 to 60 ms to decode).
constexpr unsigned kMostStripes = 8;
constexpr uint64_t kLeastPixelsAStripe = uint64_t{1} << 20;

}  // namespace

unsigned JpegStripeCount(uint64_t pixels, JDIMENSION mcuRows, unsigned asked) {
    if (asked != 0) return std::min<unsigned>(asked, mcuRows);
    return static_cast<unsigned>(
        std::min<uint64_t>({MostParallelParts(), kMostStripes, pixels / kLeastPixelsAStripe, mcuRows}));
}

void JpegStripeFailure::Note(const jpeg_error_mgr &errors) {
    code = errors.msg_code != 0 ? errors.msg_code : JERR_OUT_OF_MEMORY;
    message = errors;
}

void JpegStripeFailure::NoteOutOfMemory() { code = JERR_OUT_OF_MEMORY; }

void FailAsJpegStripeDid(j_common_ptr info, const JpegStripeFailure &failed) {
    if (failed.code == failed.message.msg_code)
        memcpy(&info->err->msg_parm, &failed.message.msg_parm, sizeof info->err->msg_parm);
    FailJpeg(info, failed.code);
}
