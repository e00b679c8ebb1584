// JPEG through libjpeg-turbo: baseline, progressive and arithmetic coded,
// grey, colour, CMYK and YCCK. Decoded with the settings ImageMagick uses,
// so that both give the same pixels.
#include <setjmp.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first
#include <stdlib.h>

#include <jerror.h>
#include <jpeglib.h>

#include "host/codecs/format_table.h"
#include "host/codecs/image_limits.h"
#include "host/codecs/jpeg_coding.h"
#include "host/codecs/jpeg_markers.h"

namespace {

// ImageMagick reads with the accurate integer inverse DCT and fancy
// upsampling (libjpeg's defaults); its float DCT would round differently.
constexpr J_DCT_METHOD kDctMethod = JDCT_ISLOW;
// A progressive file may hold any number of scans, each a pass over every
// coefficient; real files have a dozen. More than this is an attack on time.
constexpr int kMaxScans = 500;

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the call that started the work. Only libjpeg's
// own C frames lie between, and the objects with destructors in the calling
// functions are made before the jump point is set.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    bool truncated = false;
    char message[JMSG_LENGTH_MAX] = {};
};

void ExitWithError(j_common_ptr info) {
    auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, manager->message);
    longjmp(manager->jump, 1);
}

// Warnings (level -1) are kept going, as ImageMagick does, except the one
// that says the data ran out: libjpeg would fill the rest with grey.
void NoteWarning(j_common_ptr info, int level) {
    auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) manager->truncated = true;
}

void LimitScans(j_common_ptr info) {
    auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        info->err->msg_code = JERR_BAD_PROGRESSION;
        ExitWithError(info);
    }
}

void InstallErrorManager(ErrorManager *manager) {
    jpeg_std_error(&manager->base);
    manager->base.error_exit = ExitWithError;
    manager->base.emit_message = NoteWarning;
}

// CMYK as libjpeg hands it over, to colour the way ImageMagick converts it:
// each of red, green and blue is (1 - C)(1 - K) of full scale, rounded down.
// Files with an Adobe marker (Photoshop's) store the inks inverted.
void CmykRowToBgr(const uint8_t *cmyk, uint8_t *bgr, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            bgr[2 - c] = static_cast<uint8_t>(ink * k / 255);
        }
    }
}

bool ReadPixels(jpeg_decompress_struct *info, std::vector<uint8_t> *cmykRow, Image *image) {
    const bool cmyk = info->out_color_space == JCS_CMYK;
    const size_t stride = static_cast<size_t>(image->width) * 3;
    while (info->output_scanline < info->output_height) {
        const size_t y = info->output_scanline;
        JSAMPROW row = cmyk ? cmykRow->data() : image->bgr.data() + y * stride;
        if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
        if (cmyk) CmykRowToBgr(cmykRow->data(), image->bgr.data() + y * stride, image->width, info->saw_Adobe_marker);
    }
    return true;
}

// The body of DecodeJpeg that may be jumped out of.
bool Decompress(jpeg_decompress_struct *info, ErrorManager *errors, const std::vector<uint8_t> &bytes,
                std::vector<uint8_t> *cmykRow, Image *image, std::string *error) {
    jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    KeepMetadataMarkers(info);
    jpeg_read_header(info, TRUE);
    if (errors->truncated) {
        *error = "truncated JPEG data";
        return false;
    }
    ReadMetadataMarkers(info, &image->metadata);
    ReadJpegCoding(*info, &image->metadata.jpegCoding);
    if (!AcceptDimensions(ImageFormat::Jpeg, info->image_width, info->image_height, bytes.size(), error))
        return false;
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    info->dct_method = kDctMethod;
    info->do_fancy_upsampling = TRUE;
    jpeg_start_decompress(info);
    const int channels = info->jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    AllocateImage(static_cast<int32_t>(info->output_width), static_cast<int32_t>(info->output_height), channels, image);
    if (cmyk) cmykRow->resize(static_cast<size_t>(image->width) * 4);
    if (!ReadPixels(info, cmykRow, image) || errors->truncated) {
        *error = "truncated JPEG data";
        return false;
    }
    jpeg_finish_decompress(info);
    if (errors->truncated) {
        *error = "truncated JPEG data";
        return false;
    }
    return true;
}

// Valid JPEG kinds that this 8-bit build of libjpeg does not decode are
// named as such, not called corrupt.
std::string DescribeFailure(const ErrorManager &errors) {
    switch (errors.base.msg_code) {
        case JERR_BAD_PRECISION: return "JPEG with other than 8-bit samples is not read";
        case JERR_SOF_UNSUPPORTED: return "lossless or hierarchical JPEG is not read";
        case JERR_OUT_OF_MEMORY: return "not enough memory to decode this image";
        default: break;
    }
    return std::string(errors.truncated ? "truncated" : "corrupt") + " JPEG data (" + errors.message + ")";
}

}  // namespace

bool DecodeJpeg(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    jpeg_decompress_struct info = {};
    ErrorManager errors;
    jpeg_progress_mgr progress = {};
    std::vector<uint8_t> cmykRow;
    info.err = &errors.base;
    InstallErrorManager(&errors);
    if (setjmp(errors.jump)) {
        *error = DescribeFailure(errors);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    progress.progress_monitor = LimitScans;
    info.progress = &progress;
    const bool ok = Decompress(&info, &errors, bytes, &cmykRow, image, error);
    jpeg_destroy_decompress(&info);
    return ok;
}

namespace {

struct Destination {
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    ~Destination() { free(buffer); }
};

// A quality asked for wins; otherwise a JPEG is written as it was coded,
// and anything else at the default quality.
void ChooseCoding(jpeg_compress_struct *info, const Image &image, const EncodeSettings &settings) {
    if (settings.jpegQuality > 0)
        UseJpegQuality(info, settings.jpegQuality);
    else if (!UseJpegCoding(info, image.metadata.jpegCoding))
        UseJpegQuality(info, kDefaultJpegQuality);
}

void Compress(jpeg_compress_struct *info, const Image &image, const EncodeSettings &settings,
              Destination *destination) {
    jpeg_mem_dest(info, &destination->buffer, &destination->size);
    info->image_width = static_cast<JDIMENSION>(image.width);
    info->image_height = static_cast<JDIMENSION>(image.height);
    info->input_components = 3;
    info->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(info);
    ChooseCoding(info, image, settings);
    // As ImageMagick: Huffman tables fitted to the image.
    info->optimize_coding = TRUE;
    if (!settings.strip) SetJfifDensity(info, image.metadata.resolution);
    jpeg_start_compress(info, TRUE);
    if (!settings.strip) WriteMetadataMarkers(info, image.metadata);
    const size_t stride = static_cast<size_t>(image.width) * 3;
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<uint8_t *>(image.bgr.data() + info->next_scanline * stride);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
}

}  // namespace

bool EncodeJpeg(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    jpeg_compress_struct info = {};
    ErrorManager errors;
    Destination destination;
    info.err = &errors.base;
    InstallErrorManager(&errors);
    if (setjmp(errors.jump)) {
        *error = std::string("cannot encode JPEG (") + errors.message + ")";
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    Compress(&info, image, settings, &destination);
    jpeg_destroy_compress(&info);
    out->assign(destination.buffer, destination.buffer + destination.size);
    return true;
}
