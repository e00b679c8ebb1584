// JPEG XL through libjxl, on the file in memory. Read: a bare codestream or
// a container, of 1 to 16 bits or float samples, grey or RGB, with or
// without alpha, brought to 8 bits by the nearest level (a float sample as
// round(255 v), 0 to 1); every frame of an animation as a whole canvas
// (libjxl composes them), with its duration, and the loop count; the ICC
// profile, or the colour encoding as libjxl describes it in one, unless it
// is plain sRGB; the Exif and xml boxes (compressed ones too); whether the
// image is XYB-coded (lossy) and its orientation, which the pixels are
// read without (as every other format here reads them).
// Written: lossless (modular) for a lossless frame, lossy (VarDCT) at the
// distance of --quality or of a lossy input's quality; grey as one channel
// where the output is grey, alpha as an extra channel; an animation with
// every frame and its delay; the ICC profile, and the EXIF and XMP in
// their boxes. libjxl's work is shared out on filterhost's kept threads.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include <jxl/decode.h>
#include <jxl/encode.h>

#include "host/codecs/jxl/jxl_coding.h"
#include "host/codecs/jxl/jxl_format.h"
#include "host/codecs/metadata/exif_first_directory.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/image_frames.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/sample_levels.h"
#include "host/codecs/shared/image_memory.h"
#include "host/codecs/shared/parallel_work.h"

namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder *decoder) const { JxlDecoderDestroy(decoder); }
};
struct EncoderDeleter {
    void operator()(JxlEncoder *encoder) const { JxlEncoderDestroy(encoder); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDeleter>;
using Encoder = std::unique_ptr<JxlEncoder, EncoderDeleter>;

// libjxl's parallel runner over filterhost's kept threads: each call's
// values shared out among at most *mostParts parts (the runner's opaque
// pointer), which the caller sets by the image's size.
JxlParallelRetCode RunOnKeptThreads(void *mostParts, void *opaque, JxlParallelRunInit init,
                                    JxlParallelRunFunction func, uint32_t start, uint32_t end) {
    if (end <= start) return 0;
    const unsigned most = *static_cast<const unsigned *>(mostParts);
    const unsigned parts = std::max(1u, std::min<unsigned>(most, end - start));
    if (init(opaque, parts) != 0) return -1;
    std::atomic<uint32_t> next{start};
    RunParts(parts, [&](unsigned part) {
        for (uint32_t value; (value = next++) < end;) func(opaque, value, part);
    });
    return 0;
}

// The parts libjxl's work on an image of `pixels` is shared among: one
// for each 256 kilopixels, up to the processors. A thread costs a
// millisecond or two to start under Wine, more than a small image takes
// to code, and a small file then never starts the kept threads at all.
unsigned PartsFor(int64_t pixels) {
    constexpr int64_t kPixelsAPart = int64_t{1} << 18;
    return static_cast<unsigned>(std::max<int64_t>(1, std::min<int64_t>(MostParallelParts(), pixels / kPixelsAPart)));
}

// --- reading

bool Refused(const char *reason, std::string *error) {
    *error = reason;
    return false;
}

// The nearest 8-bit level of a float sample, 0.0 to 1.0 (beyond: clamped).
uint8_t FloatLevel(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(lrintf(v * 255.0f));
}

// How the samples are asked of libjxl: 8-bit as they are, 16-bit as they
// are (then NearestLevel16), every other depth and float as float, from
// which the nearest level is one rounding (a 16-bit detour would round
// twice).
enum class Samples { Byte, Word, Float };

struct ReadState {
    JxlBasicInfo info = {};
    Samples samples = Samples::Byte;
    JxlPixelFormat format = {};
    size_t channels = 0;  // colour channels and alpha
    std::vector<uint8_t> buffer;
    int64_t pixelsSoFar = 0;
    std::vector<Image> frames;
    std::vector<int32_t> delays;
    bool lastFrameIs = false;  // the frame being decoded is the last
    bool lastFrameDone = false;
    // Boxes: the one being read, and what has been kept.
    char boxType[5] = {};
    std::vector<uint8_t> box;
    bool boxOpen = false;
    unsigned mostParts = 1;  // the runner's, set once the size is known
    bool boxTooLarge = false;  // past kMostBoxBytes: read on into `scratch`, not kept
    std::vector<uint8_t> scratch;
    std::vector<uint8_t> exif;
    std::vector<uint8_t> xmp;
    bool haveExif = false, haveXmp = false;
};

size_t SampleBytes(Samples samples) { return samples == Samples::Byte ? 1 : samples == Samples::Word ? 2 : 4; }

uint8_t LevelAt(const uint8_t *p, Samples samples) {
    switch (samples) {
        case Samples::Byte: return *p;
        case Samples::Word: {
            uint16_t v;
            memcpy(&v, p, 2);
            return NearestLevel16(v);
        }
        default: {
            float v;
            memcpy(&v, p, 4);
            return FloatLevel(v);
        }
    }
}

// The decoded buffer (grey or RGB, then alpha) into a frame's BGR and alpha.
void TakePixels(const ReadState &state, Image *frame) {
    const bool grey = state.info.num_color_channels == 1;
    const bool alpha = state.info.alpha_bits > 0;
    AllocateImage(static_cast<int32_t>(state.info.xsize), static_cast<int32_t>(state.info.ysize), alpha ? 4 : 3,
                  frame, PixelFill::Unfilled);
    const size_t count = size_t{state.info.xsize} * state.info.ysize;
    const size_t bytes = SampleBytes(state.samples);
    const size_t step = state.channels * bytes;
    const uint8_t *in = state.buffer.data();
    uint8_t *bgr = frame->bgr.data();
    for (size_t i = 0; i < count; ++i, in += step, bgr += 3) {
        if (grey) {
            bgr[0] = bgr[1] = bgr[2] = LevelAt(in, state.samples);
        } else {
            bgr[2] = LevelAt(in, state.samples);
            bgr[1] = LevelAt(in + bytes, state.samples);
            bgr[0] = LevelAt(in + 2 * bytes, state.samples);
        }
        if (alpha) frame->alpha[i] = LevelAt(in + (state.channels - 1) * bytes, state.samples);
    }
}

// After the basic information: the size against the limits, and the
// format each frame's pixels are asked in.
bool Prepare(JxlDecoder *decoder, size_t fileBytes, ReadState *state, std::string *error) {
    if (JxlDecoderGetBasicInfo(decoder, &state->info) != JXL_DEC_SUCCESS) return Refused("corrupt JPEG XL data", error);
    const JxlBasicInfo &info = state->info;
    if (!AcceptDimensions(kJxlFormat, info.xsize, info.ysize, fileBytes, error)) return false;
    const uint32_t bits = info.bits_per_sample;
    state->samples = info.exponent_bits_per_sample == 0 && bits == 8    ? Samples::Byte
                     : info.exponent_bits_per_sample == 0 && bits == 16 ? Samples::Word
                                                                          : Samples::Float;
    state->channels = (info.num_color_channels == 1 ? 1 : 3) + (info.alpha_bits > 0 ? 1 : 0);
    state->format.num_channels = static_cast<uint32_t>(state->channels);
    state->format.data_type = state->samples == Samples::Byte   ? JXL_TYPE_UINT8
                              : state->samples == Samples::Word ? JXL_TYPE_UINT16
                                                                : JXL_TYPE_FLOAT;
    state->format.endianness = JXL_NATIVE_ENDIAN;
    state->format.align = 0;
    return true;
}

// The colour: the original ICC profile, or libjxl's own profile of the
// encoding the file names, except plain sRGB (a file without a profile
// is read as sRGB everywhere). A lossy (XYB) image is asked for in sRGB
// when its original is an ICC profile that libjxl cannot convert to
// without a colour engine of its own: the profile is then left out.
void KeepColour(JxlDecoder *decoder, ImageMetadata *metadata) {
    JxlColorEncoding encoding;
    const bool encoded = JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                            &encoding) == JXL_DEC_SUCCESS;
    if (encoded && encoding.color_space != JXL_COLOR_SPACE_UNKNOWN &&
        encoding.white_point == JXL_WHITE_POINT_D65 &&
        (encoding.color_space == JXL_COLOR_SPACE_GRAY || encoding.primaries == JXL_PRIMARIES_SRGB) &&
        encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
        return;
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return;
    std::vector<uint8_t> profile(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) ==
        JXL_DEC_SUCCESS)
        metadata->iccProfile = std::move(profile);
}

// An Exif box holds the offset of the TIFF header first (four bytes, big
// endian), then the EXIF from the header on.
void TakeBox(ReadState *state, ImageMetadata *metadata) {
    if (!state->boxOpen) return;
    state->boxOpen = false;
    if (state->boxTooLarge) {
        state->boxTooLarge = false;
        metadata->leftOut.push_back(std::string(memcmp(state->boxType, "Exif", 4) == 0 ? "EXIF" : "XMP") +
                                    " left out: its box holds more than 16 MiB");
        return;
    }
    if (memcmp(state->boxType, "Exif", 4) == 0 && !state->haveExif) {
        const std::vector<uint8_t> &b = state->box;
        const uint64_t offset =
            b.size() < 4 ? 0 : (uint64_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        if (b.size() < 4 || offset > b.size() - 4) {
            metadata->leftOut.push_back("EXIF left out: its box's TIFF header is past the box's end");
            return;
        }
        state->exif.assign(b.begin() + 4 + static_cast<ptrdiff_t>(offset), b.end());
        state->haveExif = true;
    } else if (memcmp(state->boxType, "xml ", 4) == 0 && !state->haveXmp) {
        state->xmp = state->box;
        state->haveXmp = true;
    }
}

// A box larger than this is not kept (a crafted brob box can inflate to
// any size), and costs the block, not the image: EXIF and XMP run to a few
// hundred kilobytes at most.
constexpr size_t kMostBoxBytes = size_t{16} << 20;

bool Decode(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    Decoder decoder(JxlDecoderCreate(nullptr));
    JxlDecoder *d = decoder.get();
    ReadState state;
    if (!d ||
        JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME |
                                         JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(d, RunOnKeptThreads, &state.mostParts) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return Refused("cannot decode JPEG XL (libjxl set-up)", error);
    // The input is closed only once the last frame is whole: until then,
    // libjxl asking for more input is what tells a cut file from a corrupt
    // one (closed, it calls either an error). After it, closing lets it
    // end the boxes that follow.
    bool closed = false;
    ImageMetadata metadata;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        switch (status) {
            case JXL_DEC_ERROR: return Refused("corrupt JPEG XL data", error);
            case JXL_DEC_NEED_MORE_INPUT:
                if (closed || !state.lastFrameDone) return Refused("truncated JPEG XL data", error);
                JxlDecoderCloseInput(d);
                closed = true;
                break;
            case JXL_DEC_BASIC_INFO:
                if (!Prepare(d, bytes.size(), &state, error)) return false;
                state.mostParts = PartsFor(int64_t{state.info.xsize} * state.info.ysize);
                break;
            case JXL_DEC_COLOR_ENCODING: {
                // XYB: the pixels in sRGB where the original is an ICC
                // profile, which libjxl does not convert to itself.
                JxlColorEncoding original;
                if (!state.info.uses_original_profile &&
                    JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) !=
                        JXL_DEC_SUCCESS) {
                    JxlColorEncoding srgb;
                    JxlColorEncodingSetToSRGB(&srgb, state.info.num_color_channels == 1);
                    if (JxlDecoderSetPreferredColorProfile(d, &srgb) == JXL_DEC_SUCCESS)
                        metadata.leftOut.push_back(
                            "ICC profile left out: the lossy JPEG XL's colours are read as sRGB, not in the profile");
                }
                KeepColour(d, &metadata);
                break;
            }
            case JXL_DEC_FRAME: {
                JxlFrameHeader header;
                if (JxlDecoderGetFrameHeader(d, &header) != JXL_DEC_SUCCESS)
                    return Refused("corrupt JPEG XL data", error);
                if (!FrameFitsInMemory(state.pixelsSoFar, state.info.xsize, state.info.ysize, error)) return false;
                state.pixelsSoFar += int64_t{state.info.xsize} * state.info.ysize;
                int32_t delay = -1;
                if (state.info.have_animation && state.info.animation.tps_numerator > 0) {
                    const uint64_t ms = uint64_t{header.duration} * 1000u * state.info.animation.tps_denominator /
                                        state.info.animation.tps_numerator;
                    delay = static_cast<int32_t>(std::min<uint64_t>(ms, INT32_MAX));
                }
                state.delays.push_back(delay);
                state.lastFrameIs = header.is_last != 0;
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                size_t size = 0;
                if (JxlDecoderImageOutBufferSize(d, &state.format, &size) != JXL_DEC_SUCCESS)
                    return Refused("corrupt JPEG XL data", error);
                state.buffer.resize(size);
                if (JxlDecoderSetImageOutBuffer(d, &state.format, state.buffer.data(), size) != JXL_DEC_SUCCESS)
                    return Refused("corrupt JPEG XL data", error);
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                state.frames.emplace_back();
                TakePixels(state, &state.frames.back());
                state.lastFrameDone = state.lastFrameIs;
                break;
            case JXL_DEC_BOX: {
                if (state.boxOpen) {
                    const size_t left = JxlDecoderReleaseBoxBuffer(d);
                    if (!state.boxTooLarge) state.box.resize(state.box.size() - left);
                }
                TakeBox(&state, &metadata);
                JxlBoxType type;
                if (JxlDecoderGetBoxType(d, type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
                memcpy(state.boxType, type, 4);
                if (memcmp(type, "Exif", 4) != 0 && memcmp(type, "xml ", 4) != 0) break;
                state.box.assign(4096, 0);
                state.boxOpen = true;
                JxlDecoderSetBoxBuffer(d, state.box.data(), state.box.size());
                break;
            }
            case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
                const size_t left = JxlDecoderReleaseBoxBuffer(d);
                if (state.boxTooLarge || state.box.size() >= kMostBoxBytes) {
                    // Read on through a buffer used again and again.
                    state.boxTooLarge = true;
                    state.box.clear();
                    state.scratch.resize(64 * 1024);
                    JxlDecoderSetBoxBuffer(d, state.scratch.data(), state.scratch.size());
                    break;
                }
                const size_t used = state.box.size() - left;
                state.box.resize(state.box.size() * 2);
                JxlDecoderSetBoxBuffer(d, state.box.data() + used, state.box.size() - used);
                break;
            }
            case JXL_DEC_SUCCESS: {
                if (state.boxOpen) {
                    const size_t left = JxlDecoderReleaseBoxBuffer(d);
                    if (!state.boxTooLarge) state.box.resize(state.box.size() - left);
                    TakeBox(&state, &metadata);
                }
                if (state.frames.empty()) return Refused("corrupt JPEG XL data (no frame)", error);
                *image = std::move(state.frames[0]);
                image->laterFrames.clear();
                for (size_t i = 1; i < state.frames.size(); ++i) image->laterFrames.push_back(std::move(state.frames[i]));
                auto coding = std::make_shared<JxlCoding>();
                coding->lossy = !state.info.uses_original_profile;
                coding->orientation = static_cast<uint32_t>(state.info.orientation);
                metadata.coding = coding;
                if (state.haveExif) metadata.exif = std::move(state.exif);
                if (state.haveXmp) metadata.xmp.assign(state.xmp.begin(), state.xmp.end());
                image->metadata = std::move(metadata);
                if (state.info.have_animation) {
                    image->animation.canvasWidth = image->width;
                    image->animation.canvasHeight = image->height;
                    image->animation.loopCount = static_cast<int32_t>(std::min<uint32_t>(state.info.animation.num_loops, INT32_MAX));
                    for (size_t i = 0; i < image->frameCount(); ++i) {
                        Image &frame = i == 0 ? *image : image->laterFrames[i - 1];
                        frame.placement.delayMs = i < state.delays.size() ? state.delays[i] : -1;
                        frame.placement.disposal = FrameDisposal::Keep;
                        frame.placement.blend = false;  // each a whole canvas, composed
                        if (i > 0) frame.metadata.coding = coding;
                    }
                }
                return true;
            }
            default: break;
        }
    }
}

}  // namespace

bool DecodeJxl(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    try {
        return Decode(bytes, image, error);
    } catch (const std::bad_alloc &) {
        return Refused("out of memory", error);
    }
}

namespace {

// --- writing

// The quality to write at, or 0 for lossless: lossless where asked; else
// the quality asked for; else a lossy input's own; else lossless.
int WrittenQuality(const FormatCoding *coding, const EncodeSettings &settings) {
    if (settings.lossless) return 0;
    if (settings.quality > 0) return std::min(settings.quality, 100);
    return coding != nullptr ? coding->LossyQuality() : 0;
}

// cjxl's quality scale: 100 is lossless (here: distance 0.1, the lossy
// coding's finest, since lossless has its own way), 90 distance 1.0, 30
// distance 6.4, and below 30 on to libjxl's largest, 15.
float DistanceOfQuality(int quality) {
    if (quality >= 30) return 0.1f + static_cast<float>(100 - quality) * 0.09f;
    return std::min(15.0f, 6.4f + static_cast<float>(30 - quality) * 0.3f);
}

bool EncoderError(const char *what, std::string *error) {
    *error = std::string("cannot encode JPEG XL (") + what + ")";
    return false;
}

// A frame's pixels as libjxl takes them: grey or RGB, then alpha.
std::vector<uint8_t> Interleave(const Image &frame, bool grey, bool alpha) {
    const size_t count = static_cast<size_t>(frame.width) * frame.height;
    const size_t channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
    std::vector<uint8_t> out(count * channels);
    uint8_t *o = out.data();
    const uint8_t *bgr = frame.bgr.data();
    for (size_t i = 0; i < count; ++i, bgr += 3) {
        if (grey) {
            *o++ = bgr[1];
        } else {
            *o++ = bgr[2];
            *o++ = bgr[1];
            *o++ = bgr[0];
        }
        if (alpha) *o++ = frame.alpha.empty() ? 255 : frame.alpha[i];
    }
    return out;
}

bool AddBox(JxlEncoder *encoder, const char *type, const std::vector<uint8_t> &content) {
    JxlBoxType boxType;
    memcpy(boxType, type, 4);
    return JxlEncoderAddBox(encoder, boxType, content.data(), content.size(), JXL_FALSE) == JXL_ENC_SUCCESS;
}

bool Encode(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const bool animated = !image.laterFrames.empty();
    bool alpha = false;
    for (size_t i = 0; i < image.frameCount(); ++i)
        alpha = alpha || !(i == 0 ? image : image.laterFrames[i - 1]).alpha.empty();
    bool grey = WritesGrey(image, settings.metadata);
    for (size_t i = 1; grey && i < image.frameCount(); ++i) grey = AllPixelsGrey(image.laterFrames[i - 1]);
    const MetadataFit fit = FitMetadata(image.metadata, grey, settings.metadata);
    const JxlCoding *own = CodingOf<JxlCoding>(image.metadata);
    const int width = animated && image.animation.canvasWidth > 0 ? image.animation.canvasWidth : image.width;
    const int height = animated && image.animation.canvasHeight > 0 ? image.animation.canvasHeight : image.height;

    Encoder encoder(JxlEncoderCreate(nullptr));
    JxlEncoder *e = encoder.get();
    const unsigned mostParts = PartsFor(int64_t{width} * height);
    if (!e || JxlEncoderSetParallelRunner(e, RunOnKeptThreads, const_cast<unsigned *>(&mostParts)) != JXL_ENC_SUCCESS)
        return EncoderError("libjxl set-up", error);
    const bool boxes = (fit.Keeps(kPlaceExif) && !image.metadata.exif.empty()) ||
                       (fit.Keeps(kPlaceXmp) && !image.metadata.xmp.empty());
    if (boxes && JxlEncoderUseBoxes(e) != JXL_ENC_SUCCESS) return EncoderError("its boxes", error);

    const int firstQuality = WrittenQuality(image.metadata.coding.get(), settings);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(width);
    info.ysize = static_cast<uint32_t>(height);
    info.bits_per_sample = 8;
    info.num_color_channels = grey ? 1 : 3;
    info.alpha_bits = alpha ? 8 : 0;
    info.num_extra_channels = alpha ? 1 : 0;
    info.uses_original_profile = firstQuality == 0 ? JXL_TRUE : JXL_FALSE;
    // The orientation: a JPEG XL's own, else the EXIF's where it is kept
    // (viewers of JPEG XL go by the codestream's, not the EXIF box's).
    uint32_t orientation = own != nullptr ? own->orientation : 1;
    if (own == nullptr && fit.Keeps(kPlaceExif))
        for (const ExifField &field : ExifFirstDirectory(image.metadata.exif))
            if (field.tag == kExifOrientationTag && !field.numbers.empty()) orientation = field.numbers[0];
    if (orientation >= 1 && orientation <= 8) info.orientation = static_cast<JxlOrientation>(orientation);
    if (animated) {
        info.have_animation = JXL_TRUE;
        info.animation.tps_numerator = 1000;  // ticks of a millisecond
        info.animation.tps_denominator = 1;
        info.animation.num_loops = image.animation.loopCount < 0 ? 1u : static_cast<uint32_t>(image.animation.loopCount);
    }
    if (JxlEncoderSetBasicInfo(e, &info) != JXL_ENC_SUCCESS) return EncoderError("its size or channels", error);

    const std::vector<uint8_t> &icc = image.metadata.iccProfile;
    if (fit.Keeps(kPlaceIccProfile) && !icc.empty()) {
        if (JxlEncoderSetICCProfile(e, icc.data(), icc.size()) != JXL_ENC_SUCCESS)
            return EncoderError("its ICC profile", error);
    } else {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, grey ? JXL_TRUE : JXL_FALSE);
        if (JxlEncoderSetColorEncoding(e, &srgb) != JXL_ENC_SUCCESS) return EncoderError("its colour", error);
    }
    if (fit.Keeps(kPlaceExif) && !image.metadata.exif.empty()) {
        std::vector<uint8_t> exif(4, 0);  // the TIFF header at offset 0
        exif.insert(exif.end(), image.metadata.exif.begin(), image.metadata.exif.end());
        if (!AddBox(e, "Exif", exif)) return EncoderError("its EXIF box", error);
    }
    if (fit.Keeps(kPlaceXmp) && !image.metadata.xmp.empty()) {
        const std::vector<uint8_t> xmp(image.metadata.xmp.begin(), image.metadata.xmp.end());
        if (!AddBox(e, "xml ", xmp)) return EncoderError("its XMP box", error);
    }
    if (boxes) JxlEncoderCloseBoxes(e);

    JxlPixelFormat format = {static_cast<uint32_t>((grey ? 1 : 3) + (alpha ? 1 : 0)), JXL_TYPE_UINT8,
                             JXL_NATIVE_ENDIAN, 0};
    for (size_t i = 0; i < image.frameCount(); ++i) {
        const Image &frame = i == 0 ? image : image.laterFrames[i - 1];
        const int quality = i == 0 ? firstQuality : WrittenQuality(frame.metadata.coding.get(), settings);
        JxlEncoderFrameSettings *frameSettings = JxlEncoderFrameSettingsCreate(e, nullptr);
        if (frameSettings == nullptr) return EncoderError("libjxl set-up", error);
        if (quality == 0 || firstQuality == 0) {
            // One lossless frame makes the whole file lossless: its colours
            // are then the original ones, not XYB.
            if (JxlEncoderSetFrameLossless(frameSettings, JXL_TRUE) != JXL_ENC_SUCCESS)
                return EncoderError("lossless", error);
        } else if (JxlEncoderSetFrameDistance(frameSettings, DistanceOfQuality(quality)) != JXL_ENC_SUCCESS) {
            return EncoderError("its distance", error);
        }
        if (animated) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = frame.placement.delayMs < 0 ? 100u : static_cast<uint32_t>(frame.placement.delayMs);
            const bool whole = frame.placement.left == 0 && frame.placement.top == 0 && frame.width == width &&
                               frame.height == height;
            if (!whole) {
                header.layer_info.have_crop = JXL_TRUE;
                header.layer_info.crop_x0 = frame.placement.left;
                header.layer_info.crop_y0 = frame.placement.top;
                header.layer_info.xsize = static_cast<uint32_t>(frame.width);
                header.layer_info.ysize = static_cast<uint32_t>(frame.height);
            }
            header.layer_info.blend_info.blendmode = frame.placement.blend && alpha ? JXL_BLEND_BLEND : JXL_BLEND_REPLACE;
            if (JxlEncoderSetFrameHeader(frameSettings, &header) != JXL_ENC_SUCCESS)
                return EncoderError("a frame's header", error);
            if (alpha && frame.placement.blend) {
                JxlBlendInfo blend;
                JxlEncoderInitBlendInfo(&blend);
                blend.blendmode = JXL_BLEND_BLEND;
                JxlEncoderSetExtraChannelBlendInfo(frameSettings, 0, &blend);
            }
        }
        const std::vector<uint8_t> pixels = Interleave(frame, grey, alpha);
        if (JxlEncoderAddImageFrame(frameSettings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
            return EncoderError("a frame", error);
    }
    JxlEncoderCloseInput(e);

    out->assign(64 * 1024, 0);
    uint8_t *next = out->data();
    size_t available = out->size();
    for (;;) {
        const JxlEncoderStatus status = JxlEncoderProcessOutput(e, &next, &available);
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) return EncoderError("libjxl error", error);
        const size_t used = static_cast<size_t>(next - out->data());
        out->resize(out->size() * 2);
        next = out->data() + used;
        available = out->size() - used;
    }
    out->resize(static_cast<size_t>(next - out->data()));
    return true;
}

}  // namespace

bool EncodeJxl(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    bool ok = false;
    try {
        if (image.laterFrames.empty() && image.animation.canvasWidth > 0 &&
            (image.placement.left != 0 || image.placement.top != 0 || image.width != image.animation.canvasWidth ||
             image.height != image.animation.canvasHeight)) {
            // An animation's one frame, smaller than its canvas: a still of the canvas.
            Image onCanvas = image;
            KeepFirstFrameOnCanvas(&onCanvas);
            return EncodeJxl(onCanvas, settings, out, error);
        }
        ok = Encode(image, settings, out, error);
    } catch (const std::bad_alloc &) {
        ok = false;
        *error = "out of memory";
    }
    if (!ok) out->clear();
    return ok;
}
