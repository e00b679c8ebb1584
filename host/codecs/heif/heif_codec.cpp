// HEIF (HEIC) and AVIF through libheif, with libde265 for HEVC and dav1d
// for AV1, on the file in memory. Read: the primary image as libheif shows
// it, its rotation, mirroring and crop applied (as ImageMagick shows it
// too); 8-bit, and 10- or 12-bit rounded to 8 bits; alpha; grey as RGB.
// Kept: the EXIF (from its TIFF header on), the XMP, an ICC profile; an
// nclx colour description other than sRGB goes with a PNG as its cICP
// chunk. The file's other top-level images (a burst, not the thumbnails)
// follow as later frames, each with its own metadata. AVIF is written by
// avif_encoder.cpp.
#include <string.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <libheif/heif.h>

#include "host/codecs/metadata/exif_bytes.h"
#include "host/codecs/heif/heif_format.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/sample_levels.h"
#include "host/codecs/shared/image_memory.h"
#include "host/codecs/shared/parallel_work.h"

namespace {

struct ContextDeleter {
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct PixelsDeleter {
    void operator()(heif_image *pixels) const { heif_image_release(pixels); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx *nclx) const { heif_nclx_color_profile_free(nclx); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Pixels = std::unique_ptr<heif_image, PixelsDeleter>;
using Options = std::unique_ptr<heif_decoding_options, OptionsDeleter>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, NclxDeleter>;

uint32_t ReadBig32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// --- what the file is, by the brands of its ftyp box

// The brands of a still image or an image sequence that libheif reads
// the images of.
bool IsImageBrand(const char *brand) {
    static const char *const kImageBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1",
                                               "mif2", "msf1", "avif", "avis", "avio"};
    for (const char *image : kImageBrands)
        if (memcmp(brand, image, 4) == 0) return true;
    return false;
}

bool IsVideoBrand(const char *brand) {
    static const char *const kVideoBrands[] = {"isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1",
                                               "qt  ", "M4V ", "M4VP", "3gp4", "3gp5", "3gp6", "3g2a", "dash"};
    for (const char *video : kVideoBrands)
        if (memcmp(brand, video, 4) == 0) return true;
    return false;
}

// True when the ftyp box names an image brand, as its major brand or a
// compatible one: an MP4 video has an ftyp box too.
bool AcceptBrands(const std::vector<uint8_t> &bytes, std::string *error) {
    constexpr size_t kBrandsStart = 16;  // size, "ftyp", major brand, minor version
    if (bytes.size() < kBrandsStart) {
        *error = "truncated HEIF data";
        return false;
    }
    const size_t boxSize = ReadBig32(bytes.data());
    if (boxSize > bytes.size()) {
        *error = "truncated HEIF data";
        return false;
    }
    if (boxSize < kBrandsStart) {
        *error = "corrupt HEIF data (its ftyp box)";
        return false;
    }
    const char *major = reinterpret_cast<const char *>(bytes.data() + 8);
    if (IsImageBrand(major)) return true;
    const size_t end = boxSize;
    bool video = IsVideoBrand(major);
    for (size_t at = kBrandsStart; at + 4 <= end; at += 4) {
        const char *brand = reinterpret_cast<const char *>(bytes.data() + at);
        if (IsImageBrand(brand)) return true;
        video = video || IsVideoBrand(brand);
    }
    *error = video ? "MP4 video is not an image"
                   : "unsupported image format (ftyp brand '" + std::string(major, 4) + "')";
    return false;
}

// --- libheif's errors as a line

bool Refused(const heif_error &status, std::string *error) {
    const std::string detail = status.message ? status.message : "";
    if (status.code == heif_error_Memory_allocation_error) {
        *error = "out of memory";
    } else if (status.subcode == heif_suberror_End_of_data) {
        *error = "truncated HEIF data";
    } else if (status.subcode == heif_suberror_Unsupported_codec ||
               status.subcode == heif_suberror_Unsupported_image_type) {
        *error = "HEIF with images neither HEVC nor AV1 (JPEG, VVC, ...) is not read";
    } else if (status.subcode == heif_suberror_Security_limit_exceeded) {
        *error = "HEIF beyond libheif's limits (" + detail + ")";
    } else if (status.code == heif_error_Unsupported_feature || status.code == heif_error_Unsupported_filetype) {
        *error = "HEIF of this kind is not read (" + detail + ")";
    } else {
        *error = "corrupt HEIF data (" + detail + ")";
    }
    return false;
}

// --- metadata

std::vector<heif_item_id> MetadataBlocks(const heif_image_handle *handle, const char *type) {
    std::vector<heif_item_id> ids(heif_image_handle_get_number_of_metadata_blocks(handle, type));
    if (!ids.empty())
        ids.resize(heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(),
                                                                    static_cast<int>(ids.size())));
    return ids;
}

bool ReadBlock(const heif_image_handle *handle, heif_item_id id, std::vector<uint8_t> *block) {
    block->resize(heif_image_handle_get_metadata_size(handle, id));
    return !block->empty() && heif_image_handle_get_metadata(handle, id, block->data()).code == heif_error_Ok;
}

// The pixels come rotated and mirrored as the file's irot and imir boxes
// say, which is what a HEIF reader follows; the EXIF Orientation, where
// there is one, is set to 1 (as ImageMagick sets it), or a viewer of the
// output would turn the picture a second time.
void SetOrientationNormal(std::vector<uint8_t> *exif) {
    constexpr uint16_t kOrientationTag = 0x0112, kShortType = 3;
    const bool bigEndian = (*exif)[0] == 'M';
    const ExifBytes tiff(*exif, bigEndian);
    const uint64_t ifd = tiff.U32(4);
    const uint16_t entries = tiff.U16(ifd);
    for (uint64_t entry = ifd + 2, i = 0; i < entries && tiff.Holds(entry, 12); ++i, entry += 12) {
        if (tiff.U16(entry) != kOrientationTag || tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) != 1)
            continue;
        (*exif)[entry + 8] = bigEndian ? 0 : 1;
        (*exif)[entry + 9] = bigEndian ? 1 : 0;
        return;
    }
}

// HEIF's EXIF item starts with the offset, 4 bytes, of the TIFF header
// in what follows (0 when it follows at once): the block kept starts
// at that header, as a JPEG's or PNG's does.
void KeepExif(const heif_image_handle *handle, ImageMetadata *metadata) {
    for (heif_item_id id : MetadataBlocks(handle, "Exif")) {
        std::vector<uint8_t> block;
        if (!ReadBlock(handle, id, &block)) continue;
        const uint64_t start = block.size() >= 4 ? 4 + uint64_t{ReadBig32(block.data())} : block.size();
        const bool tiffHeader = start + 8 <= block.size() && (memcmp(&block[start], "II*\0", 4) == 0 ||
                                                              memcmp(&block[start], "MM\0*", 4) == 0);
        if (!tiffHeader) {
            metadata->leftOut.push_back("EXIF left out: its offset does not lead to a TIFF header");
            continue;
        }
        metadata->exif.assign(block.begin() + static_cast<ptrdiff_t>(start), block.end());
        SetOrientationNormal(&metadata->exif);
        return;
    }
}

void KeepXmp(const heif_image_handle *handle, ImageMetadata *metadata) {
    for (heif_item_id id : MetadataBlocks(handle, "mime")) {
        const char *contentType = heif_image_handle_get_metadata_content_type(handle, id);
        std::vector<uint8_t> block;
        if (!contentType || strcmp(contentType, "application/rdf+xml") != 0 || !ReadBlock(handle, id, &block))
            continue;
        metadata->xmp.assign(block.begin(), block.end());
        return;
    }
}

// H.273's codes for sRGB: BT.709 primaries, the sRGB transfer curve.
constexpr uint8_t kPrimariesBt709 = 1, kTransferSrgb = 13, kUnspecified = 2;

// An nclx box (colour primaries, transfer, matrix) steers libheif's YCbCr
// to RGB conversion. RGB pixels in sRGB, or unspecified, need nothing
// more; others (Display P3, BT.2020, PQ, HLG) are kept as PNG's cICP
// chunk, which says the same of RGB pixels: matrix 0, full range.
void KeepNclx(const heif_image_handle *handle, ImageMetadata *metadata) {
    heif_color_profile_nclx *raw = nullptr;
    const heif_error read = heif_image_handle_get_nclx_color_profile(handle, &raw);
    // libheif hands the profile over even when it then fails on a value it
    // does not know (primaries of a reserved code): ours to free either way.
    const Nclx nclx(raw);
    if (read.code != heif_error_Ok || !raw) return;
    const uint8_t primaries = static_cast<uint8_t>(nclx->color_primaries);
    const uint8_t transfer = static_cast<uint8_t>(nclx->transfer_characteristics);
    const bool srgbPrimaries = primaries == kPrimariesBt709 || primaries == kUnspecified;
    const bool srgbTransfer = transfer == kTransferSrgb || transfer == kUnspecified;
    if (srgbPrimaries && srgbTransfer) return;
    RawChunk chunk;
    memcpy(chunk.type, "cICP", 4);
    chunk.data = {primaries, transfer, 0, 1};
    metadata->colourChunks.push_back(chunk);
}

void KeepColour(const heif_image_handle *handle, ImageMetadata *metadata) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        std::vector<uint8_t> &icc = metadata->iccProfile;
        icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (icc.empty() || heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            icc.clear();
    }
    // A file may carry both boxes; the nclx one alone when there is no
    // profile to say the colours.
    if (metadata->iccProfile.empty()) KeepNclx(handle, metadata);
}

void KeepMetadata(const heif_image_handle *handle, ImageMetadata *metadata) {
    *metadata = ImageMetadata();
    KeepColour(handle, metadata);
    KeepExif(handle, metadata);
    KeepXmp(handle, metadata);
}

// --- pixels

// One decoded row of 8-bit RGB or RGBA into BGR and alpha: the common
// case, in a loop of its own.
void CopyRow8(const uint8_t *in, size_t width, uint8_t *bgr, uint8_t *a) {
    if (a) {
        for (size_t x = 0; x < width; ++x, in += 4) {
            bgr[3 * x] = in[2];
            bgr[3 * x + 1] = in[1];
            bgr[3 * x + 2] = in[0];
            a[x] = in[3];
        }
    } else {
        for (size_t x = 0; x < width; ++x, in += 3) {
            bgr[3 * x] = in[2];
            bgr[3 * x + 1] = in[1];
            bgr[3 * x + 2] = in[0];
        }
    }
}

// The decoded interleaved rows, 8 bits or 16 (little-endian, of `bits`
// significant bits) a sample, into BGR and alpha.
void CopyPixels(const uint8_t *plane, int stride, int bits, bool alpha, Image *image) {
    const int channels = alpha ? 4 : 3;
    const size_t width = static_cast<size_t>(image->width);
    for (int y = 0; y < image->height; ++y) {
        const uint8_t *in = plane + static_cast<ptrdiff_t>(y) * stride;
        uint8_t *bgr = image->bgr.data() + y * width * 3;
        uint8_t *a = alpha ? image->alpha.data() + y * width : nullptr;
        if (bits == 8) {
            CopyRow8(in, width, bgr, a);
            continue;
        }
        for (size_t x = 0; x < width; ++x) {
            uint8_t rgba[4];
            for (int c = 0; c < channels; ++c) {
                rgba[c] = NearestLevelDeep(in[2 * c] | (uint32_t{in[2 * c + 1]} << 8), bits);
            }
            in += 2 * channels;
            bgr[3 * x] = rgba[2];
            bgr[3 * x + 1] = rgba[1];
            bgr[3 * x + 2] = rgba[0];
            if (a) a[x] = rgba[3];
        }
    }
}

bool DecodePixels(heif_image_handle *handle, Image *image, std::string *error) {
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const Options options(heif_decoding_options_alloc());
    if (!options) return Refused({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""}, error);
    heif_image *raw = nullptr;
    const heif_error status = heif_decode_image(handle, &raw, heif_colorspace_RGB, chroma, options.get());
    const Pixels pixels(raw);
    if (status.code != heif_error_Ok) return Refused(status, error);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(pixels.get(), heif_channel_interleaved, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(pixels.get(), heif_channel_interleaved);
    if (!plane || heif_image_get_width(pixels.get(), heif_channel_interleaved) != image->width ||
        heif_image_get_height(pixels.get(), heif_channel_interleaved) != image->height ||
        (deep ? bits <= 8 || bits > 16 : bits != 8)) {
        *error = "corrupt HEIF data (its decoded image is not the size or depth its header says)";
        return false;
    }
    AllocateImage(image->width, image->height, alpha ? 4 : 3, image);
    CopyPixels(plane, stride, deep ? bits : 8, alpha, image);
    return true;
}

// One image of the file, with its metadata; `pixelsSoFar` are those of the
// file's images decoded before it.
bool DecodeImage(heif_image_handle *handle, size_t fileBytes, int64_t pixelsSoFar, Image *image,
                 std::string *error) {
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (!AcceptDimensions(kHeifFormat, width, height, fileBytes, error) ||
        !FrameFitsInMemory(pixelsSoFar, width, height, error))
        return false;
    image->width = width;
    image->height = height;
    KeepMetadata(handle, &image->metadata);
    return DecodePixels(handle, image, error);
}

bool OpenImage(heif_context *context, heif_item_id id, Handle *handle, std::string *error) {
    heif_image_handle *raw = nullptr;
    const heif_error status = heif_context_get_image_handle(context, id, &raw);
    handle->reset(raw);
    return status.code == heif_error_Ok || Refused(status, error);
}

// The top-level images after the primary one, in the file's order, as
// later frames. Should one not be read, the primary image goes alone,
// with a line that says why.
void DecodeOtherImages(heif_context *context, heif_item_id primary, size_t fileBytes, Image *image) {
    std::vector<heif_item_id> ids(heif_context_get_number_of_top_level_images(context));
    if (ids.size() < 2) return;
    ids.resize(heif_context_get_list_of_top_level_image_IDs(context, ids.data(), static_cast<int>(ids.size())));
    int64_t pixels = int64_t{image->width} * image->height;
    std::vector<Image> frames;
    std::string error;
    for (heif_item_id id : ids) {
        if (id == primary) continue;
        Handle handle;
        Image frame;
        if (!OpenImage(context, id, &handle, &error) || !DecodeImage(handle.get(), fileBytes, pixels, &frame, &error)) {
            const size_t others = ids.size() - 1;
            const std::string count = std::to_string(others) + (others == 1 ? " other image" : " other images");
            image->metadata.leftOut.push_back(count + " of the file left out, the primary one read alone: " + error);
            return;
        }
        pixels += int64_t{frame.width} * frame.height;
        frames.push_back(std::move(frame));
    }
    image->laterFrames = std::move(frames);
}

// A grid's tiles (a phone's photo is 48 of them, 512 x 512 each) decode
// as parts on the process's kept threads, each with its HEVC decoder and
// that decoder's worker threads; so do the bands of the colour
// conversion. The kept threads are bounded, so a batch, whose files
// decode side by side, stays within the 32-bit build's address space.
void RunHeifParts(void *, int parts, heif_parallel_part part, void *work) {
    RunParts(static_cast<unsigned>(std::max(0, parts)), [part, work](unsigned i) { part(work, static_cast<int>(i)); });
}

// The whole file: its primary image, then the others.
bool DecodeFile(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    static const bool runnerSet = (heif_set_parallel_runner(RunHeifParts, nullptr), true);
    (void)runnerSet;
    const Context context(heif_context_alloc());
    if (!context) return Refused({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""}, error);
    // Any number above 0 has the tiles decoded in parts.
    heif_context_set_max_decoding_threads(context.get(), static_cast<int>(MostParallelParts()));
    const heif_error read =
        heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
    if (read.code != heif_error_Ok) return Refused(read, error);
    heif_item_id primary = 0;
    const heif_error found = heif_context_get_primary_image_ID(context.get(), &primary);
    if (found.code != heif_error_Ok) return Refused(found, error);
    Handle handle;
    *image = Image();
    if (!OpenImage(context.get(), primary, &handle, error) ||
        !DecodeImage(handle.get(), bytes.size(), 0, image, error))
        return false;
    DecodeOtherImages(context.get(), primary, bytes.size(), image);
    return true;
}

}  // namespace

bool DecodeHeif(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    if (!AcceptBrands(bytes, error)) return false;
    // libheif sizes its buffers from the boxes; one past what a vector can
    // hold at all is a corrupt file (memory running out is the caller's
    // to report).
    try {
        return DecodeFile(bytes, image, error);
    } catch (const std::length_error &) {
        *error = "corrupt HEIF data (a box claims more than memory holds)";
        return false;
    }
}
