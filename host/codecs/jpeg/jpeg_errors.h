// libjpeg's errors as every JPEG codec here takes them: an error manager
// whose fatal errors jump back to the call that started the work, and the
// message a failure is reported with.
#ifndef FILTERHOST_JPEG_ERRORS_H
#define FILTERHOST_JPEG_ERRORS_H

#include <setjmp.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <string>

#include <jpeglib.h>

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the call that started the work. Only libjpeg's
// own C frames (and the source and destination managers' callbacks) lie
// between, and the objects with destructors in the calling functions are
// made before the jump point is set.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    bool truncated = false;  // the data ran out; libjpeg would fill the rest with grey
    char message[JMSG_LENGTH_MAX] = {};
};

// Into info->err, before jpeg_create_*.
void InstallJpegErrors(j_common_ptr info, JpegErrorManager *manager);

// Ends the work with libjpeg's message for `code`, through the jump.
void FailJpeg(j_common_ptr info, int code);

// Valid JPEG kinds that this 8-bit build of libjpeg does not decode are
// named as such, not called corrupt.
std::string DescribeJpegFailure(const JpegErrorManager &errors);

#endif
