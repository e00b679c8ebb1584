// JPEG through libjpeg-turbo: baseline, progressive and arithmetic coded,
// grey, colour, CMYK and YCCK. Decoded with the settings ImageMagick uses,
// so that both give the same pixels.
#include <stdlib.h>

#include <jerror.h>

#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/jpeg/jpeg_decode_stripes.h"
#include "host/codecs/jpeg/jpeg_session.h"
#include "host/codecs/shared/image_memory.h"

namespace {

// A progressive file may hold any number of scans, each a pass over every
// coefficient; real files have a dozen. More than this is an attack on time.
constexpr int kMaxScans = 500;

// Called by libjpeg as decoding advances, through the progress hook DecodeJpeg sets. With the
// limit at 500, scan 500 still passes and scan 501 raises the error.
void LimitScans(j_common_ptr info) {
    auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) FailJpeg(info, JERR_BAD_PROGRESSION);
}

// libjpeg's own output_scanline drives the loop and is advanced by jpeg_read_scanlines, so the
// row's address is worked out before that call. At a width of 5 the stride is 15, and scanline 2
// lands at byte 30.
bool ReadPixels(jpeg_decompress_struct *info, JpegCmykRows *cmyk, Image *image) {
    const size_t stride = static_cast<size_t>(image->width) * 3;
    while (info->output_scanline < info->output_height) {
        uint8_t *bgr = image->bgr.data() + info->output_scanline * stride;
        // CMYK has four samples a pixel and would overrun a three-byte BGR row, so it goes to a
        // row of its own and is converted afterwards.
        JSAMPROW row = cmyk->Active() ? cmyk->row.data() : bgr;
        if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
        if (cmyk->Active()) cmyk->ToBgr(bgr);
    }
    return true;
}

// Every row of the image, in stripes on several threads where it is large
// enough and memory allows: either way gives the same pixels.
bool ReadRows(jpeg_decompress_struct *info, const std::vector<uint8_t> &bytes, JpegCmykRows *cmyk, Image *image) {
    const unsigned stripes = JpegDecodeStripesFor(*info);
    if (stripes >= 2) {
        // Sized from image_width and image_height, which the header gives; output_width and
        // output_height are read further down, once jpeg_start_decompress has set them.
        AllocateImage(static_cast<int32_t>(info->image_width), static_cast<int32_t>(info->image_height), 3, image,
                      PixelFill::Unfilled);
        // False is not a failure of the file: control falls through to the sequential path, which
        // allocates the image again and decodes from the first row.
        if (DecompressJpegInStripes(info, bytes.data(), bytes.size(), image->bgr.data(),
                                    static_cast<size_t>(image->width) * 3, stripes))
            return true;
    }
    jpeg_start_decompress(info);
    const int channels = info->jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    AllocateImage(static_cast<int32_t>(info->output_width), static_cast<int32_t>(info->output_height), channels, image);
    cmyk->Start(*info, image->metadata);
    return ReadPixels(info, cmyk, image);
}

// The body of DecodeJpeg that may be jumped out of.
bool Decompress(jpeg_decompress_struct *info, JpegErrorManager *errors, const std::vector<uint8_t> &bytes,
                JpegCmykRows *cmyk, Image *image, std::string *error) {
    // libjpeg reads straight from these bytes without copying them, so they must outlive the
    // decoding.
    jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (!ReadJpegHeader(info, *errors, &image->metadata, error)) return false;
    // Checked before ReadRows, so refused dimensions never lead to an allocation of pixels.
    if (!AcceptDimensions(kJpegFormat, info->image_width, info->image_height, bytes.size(), error))
        return false;
    SetJpegOutput(info);
    // The flag counts even when every row was delivered, as libjpeg can carry on past missing data
    // with made-up samples.
    if (!ReadRows(info, bytes, cmyk, image) || errors->truncated) {
        *error = "truncated JPEG data";
        return false;
    }
    jpeg_finish_decompress(info);
    // Asked again because jpeg_finish_decompress reads on to the end marker, and the data may run
    // out there.
    if (errors->truncated) {
        *error = "truncated JPEG data";
        return false;
    }
    return true;
}

}  // namespace

bool DecodeJpeg(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    jpeg_decompress_struct info = {};
    JpegErrorManager errors;
    jpeg_progress_mgr progress = {};
    JpegCmykRows cmyk;
    InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
    // A libjpeg error lands here by longjmp. The objects with destructors are declared above, so
    // the jump skips none of them and they are released on either return.
    if (setjmp(errors.jump)) {
        *error = DescribeJpegFailure(errors);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // Set after jpeg_create_decompress, which clears the struct apart from its error manager and
    // client data.
    progress.progress_monitor = LimitScans;
    info.progress = &progress;
    const bool ok = Decompress(&info, &errors, bytes, &cmyk, image, error);
    jpeg_destroy_decompress(&info);
    return ok;
}

namespace {

// Owns the buffer jpeg_mem_dest allocates with malloc, which libjpeg leaves to its caller to free.
struct Destination {
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    ~Destination() { free(buffer); }
};

void Compress(jpeg_compress_struct *info, const Image &image, const EncodeSettings &settings,
              Destination *destination) {
    jpeg_mem_dest(info, &destination->buffer, &destination->size);
    SetUpJpegCompression(info, image.width, image.height, image.metadata, settings,
                         WritesGrey(image, settings.metadata));
    CompressJpegImage(info, image.bgr.data(), static_cast<size_t>(image.width) * 3, image.metadata, settings);
    // Flushes the last bytes and sets the destination's final buffer and size, so neither is read
    // before this.
    jpeg_finish_compress(info);
}

}  // namespace

bool EncodeJpeg(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    if (settings.lossless) {
        *error = kJpegNotLossless;
        return false;
    }
    jpeg_compress_struct info = {};
    JpegErrorManager errors;
    Destination destination;
    InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
    if (setjmp(errors.jump)) {
        *error = std::string("cannot encode JPEG (") + errors.message + ")";
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    Compress(&info, image, settings, &destination);
    jpeg_destroy_compress(&info);
    // The buffer outlives the compressor, being the Destination's. On the failure paths above, out
    // is left as it was.
    out->assign(destination.buffer, destination.buffer + destination.size);
    return true;
}
