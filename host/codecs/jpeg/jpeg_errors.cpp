/*
 * Carries a libjpeg failure back to the call that set the jump point, then words it for the user.
 * InstallJpegErrors comes first: both callbacks cast info->err to the JpegErrorManager, where they
 * leave the message and the flag that DescribeJpegFailure reads.
 */
#include "host/codecs/jpeg/jpeg_errors.h"

#include <jerror.h>

namespace {

void ExitWithError(j_common_ptr info) {
    // Valid because `base` is the manager's first member.
    auto *manager = reinterpret_cast<JpegErrorManager *>(info->err);
    (*info->err->format_message)(info, manager->message);
    longjmp(manager->jump, 1);
}

// Warnings (level -1) are kept going, as ImageMagick does, except the one
// that says the data ran out.
void NoteWarning(j_common_ptr info, int level) {
    auto *manager = reinterpret_cast<JpegErrorManager *>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) manager->truncated = true;
}

}  // namespace

void InstallJpegErrors(j_common_ptr info, JpegErrorManager *manager) {
    // jpeg_std_error fills in every callback, so the two replacements must follow it.
    info->err = jpeg_std_error(&manager->base);
    manager->base.error_exit = ExitWithError;
    manager->base.emit_message = NoteWarning;
}

void FailJpeg(j_common_ptr info, int code) {
    info->err->msg_code = code;
    ExitWithError(info);
}

std::string DescribeJpegFailure(const JpegErrorManager &errors) {
    switch (errors.base.msg_code) {
        case JERR_BAD_PRECISION: return "JPEG with other than 8-bit samples is not read";
        case JERR_SOF_UNSUPPORTED: return "lossless or hierarchical JPEG is not read";
        case JERR_OUT_OF_MEMORY: return "not enough memory to decode this image";
        default: break;
    }
    return std::string(errors.truncated ? "truncated" : "corrupt") + " JPEG data (" + errors.message + ")";
}
