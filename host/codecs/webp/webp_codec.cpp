// WebP through libwebp, on the file in memory. Read: lossy (VP8) and
// lossless (VP8L), with or without alpha; an animation frame by frame as
// the file stores them (each its own rectangle, offset, duration, disposal
// and blending, and its own lossy or lossless coding), with its canvas,
// loop count and background. The ICC profile, EXIF and XMP chunks are kept,
// and whether each frame was lossy, with the quality its quantiser
// suggests. Chunks of any other kind are not kept.
// Written: lossless for a lossless frame, lossy at the frame's quality for
// a lossy one (a lossy WebP's estimated quality, a JPEG's), or at the
// quality asked for; alpha kept; an animation with every frame (laid out in
// webp_frame_layout.cpp); the ICC profile (RGB only), EXIF and XMP put back
// in their chunks.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/webp/webp_coding.h"
#include "host/codecs/webp/webp_format.h"
#include "host/codecs/model/image_frames.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/webp/webp_frame_layout.h"
#include "host/codecs/shared/image_memory.h"
#include "host/codecs/shared/parallel_work.h"

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer *demux) const { WebPDemuxDelete(demux); }
};
using Demux = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

struct FrameIterator {
    WebPIterator iterator = {};
    bool held = false;
    ~FrameIterator() {
        if (held) WebPDemuxReleaseIterator(&iterator);
    }
};

uint32_t ReadLittle24(const uint8_t *p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); }
uint32_t ReadLittle32(const uint8_t *p) { return ReadLittle24(p) | (uint32_t{p[3]} << 24); }

// --- the quality of a lossy frame, from its quantiser

// VP8's boolean decoder, enough to read the frame header's first fields.
class BoolReader {
public:
    BoolReader(const uint8_t *data, size_t size) : data_(data), end_(data + size) {
        value_ = (NextByte() << 8) | NextByte();
    }
    int Bit(int probability) {
        const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(probability)) >> 8);
        const uint32_t bigSplit = split << 8;
        int bit = 0;
        if (value_ >= bigSplit) {
            bit = 1;
            range_ -= split;
            value_ -= bigSplit;
        } else {
            range_ = split;
        }
        while (range_ < 128) {
            value_ <<= 1;
            range_ <<= 1;
            if (++bitCount_ == 8) bitCount_ = 0, value_ |= NextByte();
        }
        return bit;
    }
    uint32_t Literal(int bits) {
        uint32_t v = 0;
        while (bits-- > 0) v = (v << 1) | static_cast<uint32_t>(Bit(128));
        return v;
    }
    int Signed(int bits) {
        const int magnitude = static_cast<int>(Literal(bits));
        return Bit(128) ? -magnitude : magnitude;
    }
    // A flag, and when it is set, a signed value of `bits` bits.
    int OptionalSigned(int bits) { return Bit(128) ? Signed(bits) : 0; }

private:
    // Past the end the reader sees zeros: a short header gives some
    // quality, never a read out of bounds.
    uint32_t NextByte() { return data_ < end_ ? *data_++ : 0; }
    const uint8_t *data_;
    const uint8_t *end_;
    uint32_t value_ = 0, range_ = 255;
    int bitCount_ = 0;
};

// The quantiser index of each of the frame's segments (one when it has
// none), from the key frame header of a VP8 bitstream.
std::vector<int> SegmentQuantisers(const uint8_t *vp8, size_t size) {
    constexpr size_t kFrameHeaderBytes = 10;  // frame tag, start code, dimensions
    if (size < kFrameHeaderBytes || (vp8[0] & 1) != 0) return {};
    BoolReader bits(vp8 + kFrameHeaderBytes, size - kFrameHeaderBytes);
    bits.Literal(2);  // colour space, clamping
    int segmentQuantiser[4] = {};
    bool segmented = false, absolute = false;
    if (bits.Bit(128)) {
        const bool updateMap = bits.Bit(128);
        if (bits.Bit(128)) {
            segmented = true;
            absolute = bits.Bit(128);
            for (int &q : segmentQuantiser) q = bits.OptionalSigned(7);
            for (int i = 0; i < 4; ++i) bits.OptionalSigned(6);  // loop filter levels
        }
        if (updateMap)
            for (int i = 0; i < 3; ++i)
                if (bits.Bit(128)) bits.Literal(8);
    }
    bits.Literal(1 + 6 + 3);  // filter type, level, sharpness
    if (bits.Bit(128) && bits.Bit(128))
        for (int i = 0; i < 8; ++i) bits.OptionalSigned(6);  // loop filter deltas
    bits.Literal(2);                                          // partitions
    const int base = static_cast<int>(bits.Literal(7));
    if (!segmented) return {base};
    std::vector<int> quantisers;
    for (int q : segmentQuantiser) quantisers.push_back(std::clamp(absolute ? q : base + q, 0, 127));
    return quantisers;
}

// libwebp's encoder turns a quality Q (0 to 1) into a compression factor
// c = (Q < 0.75 ? 2Q/3 : 2Q - 1)^(1/3), and each segment's quantiser into
// 127 (1 - c^e), where the exponents e spread around 1 by the segment's
// complexity. So the segments' log c average back to the frame's c, and
// the quality follows by undoing the first step.
int QualityFromQuantisers(const std::vector<int> &quantisers) {
    if (quantisers.empty()) return 0;
    double sumOfLogs = 0;
    for (int q : quantisers) sumOfLogs += log(std::max(1 - q / 127.0, 1e-3));
    const double c = exp(sumOfLogs / quantisers.size());
    const double linear = c * c * c;
    const double quality = linear < 0.5 ? linear * 1.5 : (linear + 1) / 2;
    return std::clamp(static_cast<int>(lround(quality * 100)), 1, 100);
}

// The payload of the frame's "VP8 " chunk: the fragment is the frame's
// chunks, ALPH first when there is one.
bool FindVp8Payload(const WebPData &fragment, const uint8_t **payload, size_t *size) {
    size_t at = 0;
    while (at + 8 <= fragment.size) {
        const uint8_t *chunk = fragment.bytes + at;
        const size_t chunkSize = ReadLittle32(chunk + 4);
        const size_t available = fragment.size - at - 8;
        if (memcmp(chunk, "VP8 ", 4) == 0) {
            *payload = chunk + 8;
            *size = std::min(chunkSize, available);
            return true;
        }
        if (chunkSize > available) return false;
        at += 8 + chunkSize + (chunkSize & 1);
    }
    return false;
}

std::shared_ptr<const WebPCoding> FrameCoding(const WebPData &fragment, const WebPBitstreamFeatures &features) {
    auto coding = std::make_shared<WebPCoding>();
    coding->lossy = features.format != 2;
    const uint8_t *vp8 = nullptr;
    size_t size = 0;
    if (coding->lossy && FindVp8Payload(fragment, &vp8, &size))
        coding->quality = QualityFromQuantisers(SegmentQuantisers(vp8, size));
    return coding;
}

// --- reading

bool Refused(VP8StatusCode status, std::string *error) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA: *error = "truncated WebP data"; break;
        case VP8_STATUS_OUT_OF_MEMORY: *error = "out of memory"; break;
        case VP8_STATUS_UNSUPPORTED_FEATURE: *error = "WebP of this kind is not read"; break;
        default: *error = "corrupt WebP data"; break;
    }
    return false;
}

// A flat lossy frame still costs its macroblocks' modes, two bits or so for
// each 256 pixels, so 8192 pixels a byte is generous; lossless has no such
// floor (see the format table).
constexpr int64_t kMostLossyPixelsPerByte = 8192;

bool AcceptLossyFrame(const WebPIterator &frame, const WebPBitstreamFeatures &features, std::string *error) {
    if (features.format != 1) return true;
    const int64_t pixels = int64_t{frame.width} * frame.height;
    if (pixels <= kMostLossyPixelsPerByte * static_cast<int64_t>(frame.fragment.size) + 4096) return true;
    *error = "header claims " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
             " pixels, far more than the " + std::to_string(frame.fragment.size) +
             " bytes of its frame hold (truncated or corrupt WebP)";
    return false;
}

void KeepChunk(WebPDemuxer *demux, const char *fourcc, std::vector<uint8_t> *kept) {
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return;
    kept->assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
}

void KeepMetadata(WebPDemuxer *demux, ImageMetadata *metadata) {
    KeepChunk(demux, "ICCP", &metadata->iccProfile);
    KeepChunk(demux, "EXIF", &metadata->exif);
    // Some writers put JPEG's APP1 signature before the TIFF header.
    static const uint8_t kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<uint8_t> &exif = metadata->exif;
    if (exif.size() >= sizeof kExifSignature && memcmp(exif.data(), kExifSignature, sizeof kExifSignature) == 0)
        exif.erase(exif.begin(), exif.begin() + sizeof kExifSignature);
    std::vector<uint8_t> xmp;
    KeepChunk(demux, "XMP ", &xmp);
    metadata->xmp.assign(xmp.begin(), xmp.end());
}

// Decodes the frame as `mode` into `pixels`, `stride` bytes a row.
VP8StatusCode DecodeFrame(const WebPData &fragment, WEBP_CSP_MODE mode, uint8_t *pixels, size_t size, int stride) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
    config.output.colorspace = mode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size = size;
    config.options.use_threads = 1;
    const VP8StatusCode status = WebPDecode(fragment.bytes, fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status;
}

// BGRA rows split into the frame's colour and alpha.
void SplitBgra(const std::vector<uint8_t> &bgra, Image *frame) {
    const size_t count = static_cast<size_t>(frame->width) * frame->height;
    const uint8_t *in = bgra.data();
    uint8_t *bgr = frame->bgr.data();
    uint8_t *alpha = frame->alpha.data();
    for (size_t i = 0; i < count; ++i, in += 4, bgr += 3) {
        bgr[0] = in[0];
        bgr[1] = in[1];
        bgr[2] = in[2];
        alpha[i] = in[3];
    }
}

// Whether the file has every byte its RIFF header counts: the demuxer
// stops at the first chunk it cannot place, either way, and only this
// tells a cut file from a broken one.
bool HoldsItsRiffChunk(const std::vector<uint8_t> &bytes) {
    constexpr size_t kRiffHeaderBytes = 8;
    return bytes.size() >= kRiffHeaderBytes + 4 &&
           bytes.size() - kRiffHeaderBytes >= ReadLittle32(bytes.data() + 4);
}

// Decodes a frame's bitstream (its ALPH and VP8 chunks, or its VP8L) into
// `frame`, sized to the frame's own rectangle: straight into the colour
// rows when it is opaque, through one BGRA buffer when it has alpha.
bool DecodeFramePixels(const WebPIterator &it, bool alpha, Image *frame, std::string *error) {
    AllocateImage(it.width, it.height, alpha ? 4 : 3, frame);
    if (!alpha) {
        const VP8StatusCode decoded =
            DecodeFrame(it.fragment, MODE_BGR, frame->bgr.data(), frame->bgr.size(), it.width * 3);
        return decoded == VP8_STATUS_OK || Refused(decoded, error);
    }
    std::vector<uint8_t> bgra(static_cast<size_t>(it.width) * it.height * 4);
    const VP8StatusCode decoded = DecodeFrame(it.fragment, MODE_BGRA, bgra.data(), bgra.size(), it.width * 4);
    if (decoded != VP8_STATUS_OK) return Refused(decoded, error);
    SplitBgra(bgra, frame);
    return true;
}

// A still image: its one frame is the canvas (a VP8X header may say alpha
// that the bitstream does not carry; the image then has it, opaque).
bool ReadStill(WebPDemuxer *demux, Image *image, std::string *error) {
    FrameIterator frame;
    frame.held = WebPDemuxGetFrame(demux, 1, &frame.iterator) != 0;
    if (!frame.held) return Refused(VP8_STATUS_BITSTREAM_ERROR, error);
    const WebPIterator &it = frame.iterator;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(it.fragment.bytes, it.fragment.size, &features);
    if (status != VP8_STATUS_OK) return Refused(status, error);
    if (!AcceptLossyFrame(it, features, error)) return false;
    const uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    if (!DecodeFramePixels(it, it.has_alpha || (flags & ALPHA_FLAG) != 0, image, error)) return false;
    image->metadata.coding = FrameCoding(it.fragment, features);
    return true;
}

// Every frame's size against the limits before any is decoded, so that a
// small file that claims many large frames is refused at once.
bool AcceptFrames(WebPDemuxer *demux, size_t fileBytes, std::string *error) {
    FrameIterator frame;
    frame.held = WebPDemuxGetFrame(demux, 1, &frame.iterator) != 0;
    if (!frame.held) return Refused(VP8_STATUS_BITSTREAM_ERROR, error);
    int64_t pixels = 0;
    do {
        const WebPIterator &it = frame.iterator;
        WebPBitstreamFeatures features;
        const VP8StatusCode status = WebPGetFeatures(it.fragment.bytes, it.fragment.size, &features);
        if (status != VP8_STATUS_OK) return Refused(status, error);
        if (!AcceptDimensions(kWebPFormat, it.width, it.height, fileBytes, error) ||
            !FrameFitsInMemory(pixels, it.width, it.height, error) || !AcceptLossyFrame(it, features, error))
            return false;
        pixels += int64_t{it.width} * it.height;
    } while (WebPDemuxNextFrame(&frame.iterator));
    return true;
}

FramePlacement PlacementOf(const WebPIterator &it) {
    FramePlacement placement;
    placement.left = it.x_offset;
    placement.top = it.y_offset;
    placement.delayMs = it.duration;
    placement.disposal =
        it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? FrameDisposal::Background : FrameDisposal::Keep;
    placement.blend = it.blend_method == WEBP_MUX_BLEND;
    return placement;
}

// An animation's frames as the file stores them: each its own rectangle,
// with its placement and its own coding; the first is `image` itself.
bool ReadAnimation(WebPDemuxer *demux, size_t fileBytes, Image *image, std::string *error) {
    if (!AcceptFrames(demux, fileBytes, error)) return false;
    Animation animation;
    animation.canvasWidth = image->width;
    animation.canvasHeight = image->height;
    animation.loopCount = static_cast<int32_t>(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
    animation.background = WebPDemuxGetI(demux, WEBP_FF_BACKGROUND_COLOR);
    const uint32_t count = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    image->laterFrames.resize(count - 1);
    FrameIterator frame;
    frame.held = WebPDemuxGetFrame(demux, 1, &frame.iterator) != 0;
    if (!frame.held) return Refused(VP8_STATUS_BITSTREAM_ERROR, error);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && !WebPDemuxNextFrame(&frame.iterator)) return Refused(VP8_STATUS_BITSTREAM_ERROR, error);
        const WebPIterator &it = frame.iterator;
        Image *target = i == 0 ? image : &image->laterFrames[i - 1];
        WebPBitstreamFeatures features;
        const VP8StatusCode status = WebPGetFeatures(it.fragment.bytes, it.fragment.size, &features);
        if (status != VP8_STATUS_OK) return Refused(status, error);
        if (!DecodeFramePixels(it, it.has_alpha != 0, target, error)) return false;
        target->metadata.coding = FrameCoding(it.fragment, features);
        target->placement = PlacementOf(it);
    }
    image->animation = animation;
    return true;
}

// libwebp picks each part's SIMD functions the first time that part runs,
// with no lock on Windows (its own threads, and filterhost's, would race
// for the choice): one small encode and decode of each kind, once, before
// any thread uses it, so that the choice is never made by two threads at
// once.
void PickSimdFunctionsOnce();

}  // namespace

bool DecodeWebP(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    PickSimdFunctionsOnce();
    const WebPData data = {bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    Demux demux(WebPDemuxPartial(&data, &state));
    if (!demux || state != WEBP_DEMUX_DONE)
        return Refused(HoldsItsRiffChunk(bytes) ? VP8_STATUS_BITSTREAM_ERROR : VP8_STATUS_NOT_ENOUGH_DATA, error);
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (!AcceptDimensions(kWebPFormat, width, height, bytes.size(), error)) return false;
    *image = Image();
    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    const bool animated = (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    if (!(animated ? ReadAnimation(demux.get(), bytes.size(), image, error) : ReadStill(demux.get(), image, error)))
        return false;
    KeepMetadata(demux.get(), &image->metadata);
    return true;
}

namespace {

// --- writing

// The lossy quality to write at, or 0 for lossless: lossless where asked;
// else the quality asked for;
// else a lossy input's own (a lossy WebP's estimate, a JPEG's); else
// lossless, as the input was.
int LossyQuality(const Image &image, const EncodeSettings &settings) {
    if (settings.lossless) return 0;
    if (settings.quality > 0) return std::min(settings.quality, 100);
    return image.metadata.coding != nullptr ? image.metadata.coding->LossyQuality() : 0;
}

// cwebp's defaults (method 4; quality 75 for lossless, which there sets the
// effort), but every lossless pixel kept exactly, colour under transparent
// alpha too: a filter's output should be the pixels it made. `threads`
// decide a lossy picture's macroblock rows (our libwebp patch 0001; the
// same bytes at any count), and 1 keeps libwebp's own second thread alone.
// libwebp refreshes its cost tables eight times a picture, and the rows
// wait for each: some 24 rows of a photo between two. More than 8 threads
// were no faster in our runs (12 and 15 on the bench photo, natively and
// under Wine), and a batch codes other files beside.
constexpr unsigned kMostRowThreads = 8;

unsigned RowThreads(unsigned coders) {
    return std::max(1u, std::min(kMostRowThreads, MostParallelParts() / coders));
}

bool Configure(int quality, unsigned threads, WebPConfig *config) {
    if (!WebPConfigInit(config)) return false;
    config->thread_level = static_cast<int>(std::clamp(threads, 1u, 64u));
    if (quality == 0) {
        config->lossless = 1;
        config->exact = 1;
    } else {
        config->quality = static_cast<float>(quality);
    }
    return WebPValidateConfig(config) != 0;
}

struct PictureHolder {
    WebPPicture picture;
    bool held = false;
    ~PictureHolder() {
        if (held) WebPPictureFree(&picture);
    }
};

// Rows of an opaque lossy picture converted to YUV at once: even, so that
// each band pairs its rows for chroma as the whole picture's conversion
// does, and few, so that the bands in flight hold little besides the picture.
constexpr int kConversionBandRows = 64;

// libwebp's own conversion to YUV 4:2:0 (WebPPictureImportBGR), band by
// band on the kept threads, each band copied into the picture's planes.
// Each pair of rows converts on its own, so the planes are those of one
// conversion of the whole; on one thread the conversion was some 30 ms of
// a 14.7-MP photo, as much as a tenth of its encoding on 8 threads.
bool ImportOpaqueInBands(const Image &image, WebPPicture *picture) {
    picture->colorspace = WEBP_YUV420;
    if (!WebPPictureAlloc(picture)) return false;
    const unsigned bands = static_cast<unsigned>((image.height + kConversionBandRows - 1) / kConversionBandRows);
    const size_t bgrStride = static_cast<size_t>(image.width) * 3;
    const int uvWidth = (image.width + 1) / 2;
    std::atomic<bool> failed{false};
    RunParts(bands, [&](unsigned band) {
        const int top = static_cast<int>(band) * kConversionBandRows;
        WebPPicture part;
        if (!WebPPictureInit(&part)) {
            failed = true;
            return;
        }
        part.use_argb = 0;
        part.width = image.width;
        part.height = std::min(kConversionBandRows, image.height - top);
        if (WebPPictureImportBGR(&part, image.bgr.data() + bgrStride * top, static_cast<int>(bgrStride))) {
            for (int row = 0; row < part.height; ++row)
                memcpy(picture->y + static_cast<size_t>(top + row) * picture->y_stride,
                       part.y + static_cast<size_t>(row) * part.y_stride, image.width);
            for (int row = 0; row < (part.height + 1) / 2; ++row) {
                const size_t to = static_cast<size_t>(top / 2 + row) * picture->uv_stride;
                const size_t from = static_cast<size_t>(row) * part.uv_stride;
                memcpy(picture->u + to, part.u + from, uvWidth);
                memcpy(picture->v + to, part.v + from, uvWidth);
            }
        } else {
            failed = true;
        }
        WebPPictureFree(&part);
    });
    return !failed;
}

// `threads` above 1: an opaque lossy picture converts in bands on the kept
// threads.
bool ImportPixels(const Image &image, bool lossless, unsigned threads, WebPPicture *picture) {
    picture->use_argb = lossless ? 1 : 0;
    picture->width = image.width;
    picture->height = image.height;
    if (image.alpha.empty() && !lossless && threads > 1 && image.height > kConversionBandRows)
        return ImportOpaqueInBands(image, picture);
    if (image.alpha.empty()) return WebPPictureImportBGR(picture, image.bgr.data(), image.width * 3) != 0;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    std::vector<uint8_t> bgra(count * 4);
    for (size_t i = 0; i < count; ++i) {
        memcpy(&bgra[i * 4], &image.bgr[i * 3], 3);
        bgra[i * 4 + 3] = image.alpha[i];
    }
    return WebPPictureImportBGRA(picture, bgra.data(), image.width * 4) != 0;
}

struct MemoryWriter {
    WebPMemoryWriter writer;
    MemoryWriter() { WebPMemoryWriterInit(&writer); }
    ~MemoryWriter() { WebPMemoryWriterClear(&writer); }
};

bool EncodePixels(const Image &image, int quality, unsigned threads, std::vector<uint8_t> *out,
                  std::string *error) {
    WebPConfig config;
    PictureHolder holder;
    if (!Configure(quality, threads, &config) || !WebPPictureInit(&holder.picture)) {
        *error = "cannot encode WebP (libwebp version mismatch)";
        return false;
    }
    MemoryWriter memory;
    holder.picture.writer = WebPMemoryWrite;
    holder.picture.custom_ptr = &memory.writer;
    holder.held = true;
    if (!ImportPixels(image, config.lossless != 0, threads, &holder.picture) ||
        !WebPEncode(&config, &holder.picture)) {
        *error = "cannot encode WebP (libwebp error " + std::to_string(holder.picture.error_code) + ")";
        return false;
    }
    out->assign(memory.writer.mem, memory.writer.mem + memory.writer.size);
    return true;
}

struct MuxDeleter {
    void operator()(WebPMux *mux) const { WebPMuxDelete(mux); }
};
using Mux = std::unique_ptr<WebPMux, MuxDeleter>;

bool SetChunk(WebPMux *mux, const char *fourcc, const uint8_t *bytes, size_t size) {
    if (size == 0) return true;
    const WebPData data = {bytes, size};
    return WebPMuxSetChunk(mux, fourcc, &data, 1) == WEBP_MUX_OK;
}

// The file's chunks around the image, each that the fit keeps: the
// profile (an RGB one: a grey or CMYK one does not describe RGB pixels),
// EXIF and XMP. WebPMux writes the VP8X header that names them.
bool SetMetadataChunks(WebPMux *mux, const ImageMetadata &metadata, const MetadataFit &fit) {
    const std::vector<uint8_t> &icc = metadata.iccProfile;
    const uint8_t *xmp = reinterpret_cast<const uint8_t *>(metadata.xmp.data());
    return (!fit.Keeps(kPlaceIccProfile) || SetChunk(mux, "ICCP", icc.data(), icc.size())) &&
           (!fit.Keeps(kPlaceExif) || SetChunk(mux, "EXIF", metadata.exif.data(), metadata.exif.size())) &&
           (!fit.Keeps(kPlaceXmp) || SetChunk(mux, "XMP ", xmp, metadata.xmp.size()));
}

// The assembled file in *out, or false with nothing written.
bool Assemble(WebPMux *mux, std::vector<uint8_t> *out) {
    WebPData assembled = {nullptr, 0};
    const bool ok = WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    if (ok) out->assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return ok;
}

bool AddMetadata(const ImageMetadata &metadata, const EncodeSettings &settings, std::vector<uint8_t> *out,
                 std::string *error) {
    const MetadataFit fit = FitMetadata(metadata, false, settings.metadata);
    if (fit.kept == 0) return true;
    const WebPData image = {out->data(), out->size()};
    Mux mux(WebPMuxCreate(&image, 0));
    if (mux && SetMetadataChunks(mux.get(), metadata, fit) && Assemble(mux.get(), out)) return true;
    *error = "cannot encode WebP (its metadata chunks)";
    return false;
}

// An image, or a frame of an animation, at most WEBP_MAX_DIMENSION a side;
// an animation's canvas may be larger, up to 24 bits a side.
bool FitsWebP(int64_t width, int64_t height, int64_t mostPerSide, std::string *error) {
    if (width <= mostPerSide && height <= mostPerSide) return true;
    *error = std::string(mostPerSide == WEBP_MAX_DIMENSION ? "image" : "canvas") + " of " + std::to_string(width) +
             " x " + std::to_string(height) + " pixels is too large for WebP (at most " +
             std::to_string(mostPerSide) + " a side)";
    return false;
}
constexpr int64_t kMostCanvasSide = int64_t{1} << 24;

// A frame's own quality: its coding's, unless one is asked for.
int FrameQuality(const WebPFrameToWrite &frame, const EncodeSettings &settings) {
    Image codingOnly;
    codingOnly.metadata.coding = frame.coding->coding;
    return LossyQuality(codingOnly, settings);
}

bool EncodeFrame(const WebPFrameToWrite &frame, const EncodeSettings &settings, unsigned threads,
                 std::vector<uint8_t> *bitstream, std::string *error) {
    const Image &pixels = frame.pixels();
    return FitsWebP(pixels.width, pixels.height, WEBP_MAX_DIMENSION, error) &&
           EncodePixels(pixels, FrameQuality(frame, settings), threads, bitstream, error);
}

// Frames are coded side by side, as many at once as there are cores (up to
// 8), fewer where the frames are large: each coder holds some ten bytes a
// pixel of its frame, and 16 MP of frames at once bound that (a batch codes
// several files at once, in the 32-bit build's address space too).
unsigned FrameCoders(const WebPFrameLayout &layout) {
    constexpr unsigned kMostCoders = 8;
    constexpr int64_t kMostPixelsAtOnce = int64_t{1} << 24;
    int64_t largest = 1;
    for (const WebPFrameToWrite &frame : layout.frames)
        largest = std::max(largest, int64_t{frame.pixels().width} * frame.pixels().height);
    const int64_t bySize = std::max<int64_t>(1, kMostPixelsAtOnce / largest);
    return static_cast<unsigned>(
        std::min<int64_t>({bySize, MostParallelParts(), kMostCoders, int64_t(layout.frames.size())}));
}

// Each frame's bitstream, in order; on failure the first failing frame's reason.
bool EncodeFrames(const WebPFrameLayout &layout, const EncodeSettings &settings,
                  std::vector<std::vector<uint8_t>> *bitstreams, std::string *error) {
    const size_t count = layout.frames.size();
    bitstreams->assign(count, {});
    std::vector<std::string> errors(count);
    std::vector<char> done(count, 0);
    std::atomic<size_t> next{0};
    // The processors the coders leave over go to each frame's rows.
    const unsigned coders = FrameCoders(layout);
    const unsigned rowThreads = RowThreads(coders);
    const auto code = [&] {
        for (size_t i; (i = next++) < count;)
            done[i] = EncodeFrame(layout.frames[i], settings, rowThreads, &(*bitstreams)[i], &errors[i]);
    };
    RunOnThreads(coders, code);
    for (size_t i = 0; i < count; ++i)
        if (!done[i]) {
            *error = errors[i];
            return false;
        }
    return true;
}

bool PushFrame(WebPMux *mux, const WebPFrameToWrite &frame, const std::vector<uint8_t> &bitstream,
               std::string *error) {
    WebPMuxFrameInfo info;
    memset(&info, 0, sizeof info);
    info.bitstream = {bitstream.data(), bitstream.size()};
    info.x_offset = frame.left;
    info.y_offset = frame.top;
    info.duration = frame.durationMs;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = frame.disposeToBackground ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
    info.blend_method = frame.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
    if (WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK) return true;
    *error = "cannot encode WebP (a frame of its animation)";
    return false;
}

// Every frame with its placement, the loop count (once, where the input
// did not say) and background, and the first frame's metadata chunks.
bool EncodeAnimation(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out,
                     std::string *error) {
    const WebPFrameLayout layout = LayOutWebPFrames(image);
    if (!FitsWebP(layout.canvasWidth, layout.canvasHeight, kMostCanvasSide, error)) return false;
    Mux mux(WebPMuxNew());
    WebPMuxAnimParams params;
    params.bgcolor = image.animation.background;
    params.loop_count = image.animation.loopCount < 0 ? 1 : std::min(image.animation.loopCount, 65535);
    if (!mux || WebPMuxSetCanvasSize(mux.get(), layout.canvasWidth, layout.canvasHeight) != WEBP_MUX_OK ||
        WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK) {
        *error = "cannot encode WebP (its animation)";
        return false;
    }
    std::vector<std::vector<uint8_t>> bitstreams;
    if (!EncodeFrames(layout, settings, &bitstreams, error)) return false;
    for (size_t i = 0; i < layout.frames.size(); ++i)
        if (!PushFrame(mux.get(), layout.frames[i], bitstreams[i], error)) return false;
    const MetadataFit fit = FitMetadata(image.metadata, false, settings.metadata);
    if (SetMetadataChunks(mux.get(), image.metadata, fit) && Assemble(mux.get(), out)) return true;
    *error = "cannot encode WebP (its animation)";
    return false;
}

}  // namespace

namespace {

void PickSimdFunctionsOnce() {
    static const bool picked = [] {
        uint8_t bgra[4 * 4 * 4];
        for (size_t i = 0; i < sizeof bgra; ++i) bgra[i] = static_cast<uint8_t>(i * 37);
        for (const bool lossless : {false, true}) {
            uint8_t *encoded = nullptr;
            const size_t size = lossless ? WebPEncodeLosslessBGRA(bgra, 4, 4, 16, &encoded)
                                         : WebPEncodeBGRA(bgra, 4, 4, 16, kCwebpQuality, &encoded);
            uint8_t back[4 * 4 * 4];
            if (size > 0) {
                WebPDecodeBGRAInto(encoded, size, back, sizeof back, 16);
                WebPDecodeBGRInto(encoded, size, back, sizeof back, 12);
            }
            WebPFree(encoded);
        }
        return true;
    }();
    (void)picked;
}

}  // namespace

bool EncodeWebP(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    PickSimdFunctionsOnce();
    bool ok = false;
    if (!image.laterFrames.empty()) {
        ok = EncodeAnimation(image, settings, out, error);
    } else if (image.animation.canvasWidth > 0 && (image.placement.left != 0 || image.placement.top != 0 ||
                                                   image.width != image.animation.canvasWidth ||
                                                   image.height != image.animation.canvasHeight)) {
        // An animation's one frame, smaller than its canvas: a still of the canvas.
        Image onCanvas = image;
        KeepFirstFrameOnCanvas(&onCanvas);
        return EncodeWebP(onCanvas, settings, out, error);
    } else {
        ok = FitsWebP(image.width, image.height, WEBP_MAX_DIMENSION, error) &&
             EncodePixels(image, LossyQuality(image, settings), RowThreads(1), out, error) &&
             AddMetadata(image.metadata, settings, out, error);
    }
    if (!ok) out->clear();
    return ok;
}
