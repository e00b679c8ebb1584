// GIF writing with giflib: every frame with its placement, delay, disposal
// and transparent colour, on a logical screen of the animation's canvas
// (grown where a frame reaches past it; for pages, each its own size, the
// largest page), the loop count and the comments. The first frame's colour
// table is the global one; a later frame whose table differs has a local
// one. A GIF is written exactly or not at all: a frame of more than 256
// colours, or with alpha other than fully transparent or fully opaque, is
// refused with the reason, naming the frame, never reduced.
//
// A frame's colour table keeps the source GIF's order where it can: each
// pixel is written with the index it was read with, and each entry takes
// the colour the plug-in gave the pixels of that index. That holds
// whenever all the pixels of one index came back as one colour, as under
// any per-pixel filter; entries that no pixel uses keep their colour.
// Otherwise, and for other sources, the colours are numbered in order of
// first appearance, row by row, the transparent pixels sharing one entry.
#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>

#include <gif_lib.h>

#include "host/codecs/metadata/comments.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/gif/gif_coding.h"
#include "host/codecs/gif/gif_format.h"
#include "host/codecs/gif/gif_lzw.h"
#include "host/codecs/gif/gif_rows.h"

namespace {

constexpr size_t kMostColours = 256;
constexpr int32_t kMostSide = 65535;  // the screen descriptor's 16 bits

// What is written: the colour table (0xRRGGBB) and each pixel's index into
// it, the source GIF's own indices where they are kept (not copied: they
// are as large as the image).
struct IndexedImage {
    std::vector<uint32_t> colours;
    std::vector<uint8_t> ownIndices;
    const std::vector<uint8_t> *indices = &ownIndices;
    int transparent = -1;
    int background = 0;
};

uint32_t ColourAt(const Image &image, size_t pixel) {
    const uint8_t *p = image.bgr.data() + pixel * 3;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

bool IsTransparent(const Image &image, size_t pixel) { return !image.alpha.empty() && image.alpha[pixel] == 0; }

size_t PixelCount(const Image &image) { return static_cast<size_t>(image.width) * static_cast<size_t>(image.height); }

// The source GIF's table and indices, with the entries' colours taken from
// the pixels; false when some index came back as two colours, or the
// transparent pixels are not exactly those of the transparent index.
bool KeepSourceOrder(const Image &image, IndexedImage *out) {
    const GifCoding *kept = CodingOf<GifCoding>(image.metadata);
    if (kept == nullptr) return false;
    const GifCoding &source = *kept;
    const size_t entries = source.palette.size() / 3;
    if (entries == 0 || entries > kMostColours || source.indices.size() != PixelCount(image))
        return false;
    out->colours.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t *rgb = source.palette.data() + i * 3;
        out->colours[i] = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    }
    // Each entry's colour as its pixels have it; kUnseen until one does.
    constexpr uint32_t kUnseen = 0xFFFFFFFFu;
    uint32_t seen[kMostColours];
    std::fill_n(seen, kMostColours, kUnseen);
    const uint8_t *indices = source.indices.data();
    const uint8_t *bgr = image.bgr.data();
    const bool hasAlpha = !image.alpha.empty();
    const int transparentIndex = source.transparentIndex;
    for (size_t p = 0, n = PixelCount(image); p < n; ++p, bgr += 3) {
        const uint8_t index = indices[p];
        const bool transparent = hasAlpha && image.alpha[p] == 0;
        if (index >= entries || transparent != (index == transparentIndex)) return false;
        const uint32_t colour = uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
        if (seen[index] == colour) continue;
        if (seen[index] == kUnseen) {
            seen[index] = colour;
        } else if (!transparent) {
            return false;
        }
    }
    for (size_t i = 0; i < entries; ++i)
        if (seen[i] != kUnseen) out->colours[i] = seen[i];
    out->indices = &source.indices;
    out->transparent = transparentIndex;
    out->background = source.background < static_cast<int>(entries) ? source.background : 0;
    return true;
}

// The number of distinct colours of an image that has too many for a
// table, the transparent pixels counted as one.
size_t CountColours(const Image &image) {
    std::vector<bool> seen(size_t{1} << 24, false);
    size_t count = 0;
    bool transparent = false;
    for (size_t p = 0, n = PixelCount(image); p < n; ++p) {
        if (IsTransparent(image, p)) {
            transparent = true;
            continue;
        }
        const uint32_t colour = ColourAt(image, p);
        if (!seen[colour]) seen[colour] = true, ++count;
    }
    return count + (transparent ? 1 : 0);
}

// The colours in order of first appearance; false when there are more
// than a table holds.
bool NumberByAppearance(const Image &image, IndexedImage *out) {
    std::unordered_map<uint32_t, uint8_t> indexOf;
    const size_t n = PixelCount(image);
    out->ownIndices.resize(n);
    for (size_t p = 0; p < n; ++p) {
        const bool transparent = IsTransparent(image, p);
        const uint32_t colour = ColourAt(image, p);
        if (transparent && out->transparent >= 0) {
            out->ownIndices[p] = static_cast<uint8_t>(out->transparent);
            continue;
        }
        // The transparent entry is a key no colour has.
        const uint32_t key = transparent ? 0x1000000 : colour;
        auto found = indexOf.find(key);
        if (found == indexOf.end()) {
            if (out->colours.size() == kMostColours) return false;
            found = indexOf.emplace(key, static_cast<uint8_t>(out->colours.size())).first;
            if (transparent) out->transparent = found->second;
            out->colours.push_back(colour);
        }
        out->ownIndices[p] = found->second;
    }
    return true;
}

bool AlphaIsOnOrOff(const Image &image) {
    return std::all_of(image.alpha.begin(), image.alpha.end(), [](uint8_t a) { return a == 0 || a == 255; });
}

bool HasTransparentPixel(const Image &image) {
    return std::find(image.alpha.begin(), image.alpha.end(), uint8_t{0}) != image.alpha.end();
}

// giflib's tables have a power of two entries, two at least.
std::vector<GifColorType> PaddedTable(const std::vector<uint32_t> &colours) {
    size_t size = 2;
    while (size < colours.size()) size *= 2;
    std::vector<GifColorType> table(size, GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size(); ++i)
        table[i] = GifColorType{static_cast<GifByteType>(colours[i] >> 16), static_cast<GifByteType>(colours[i] >> 8),
                                static_cast<GifByteType>(colours[i])};
    return table;
}

bool SameTable(const std::vector<GifColorType> &a, const std::vector<GifColorType> &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const GifColorType &x,
                                                                                   const GifColorType &y) {
               return x.Red == y.Red && x.Green == y.Green && x.Blue == y.Blue;
           });
}

// A table as giflib takes it; `colours` must outlive it.
ColorMapObject MapOf(std::vector<GifColorType> &colours) {
    ColorMapObject map = {};
    map.ColorCount = static_cast<int>(colours.size());
    map.BitsPerPixel = GifBitSize(map.ColorCount);
    map.Colors = colours.data();
    return map;
}

// No exception may pass through giflib's C frames: a failed write is noted
// and reported once the file is closed.
struct Sink {
    std::vector<uint8_t> *out;
    bool failed = false;
};

int WriteToMemory(GifFileType *file, const GifByteType *bytes, int length) {
    auto *sink = static_cast<Sink *>(file->UserData);
    try {
        sink->out->insert(sink->out->end(), bytes, bytes + length);
        return length;
    } catch (const std::bad_alloc &) {
        sink->failed = true;
        return 0;
    }
}

struct FileCloser {
    void operator()(GifFileType *file) const {
        int ignored = 0;
        EGifCloseFile(file, &ignored);
    }
};
using GifFile = std::unique_ptr<GifFileType, FileCloser>;

// An extension's data in sub-blocks of up to 255 bytes, so that any
// length (and any byte, NUL included) goes through.
bool PutExtension(GifFileType *file, int code, const std::string &data) {
    if (EGifPutExtensionLeader(file, code) == GIF_ERROR) return false;
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t length = std::min<size_t>(255, data.size() - at);
        if (EGifPutExtensionBlock(file, static_cast<int>(length), data.data() + at) == GIF_ERROR) return false;
    }
    return EGifPutExtensionTrailer(file) != GIF_ERROR;
}

// The repeats after the first play that NETSCAPE2.0 counts, for an
// animation that plays `plays` times (0: for ever); -1 where a GIF says
// nothing, which is to play once.
int RepeatsFor(int32_t plays) {
    if (plays < 0 || plays == 1) return -1;
    return plays == 0 ? 0 : std::min(plays - 1, 65535);
}

bool PutLoopCount(GifFileType *file, int repeats) {
    const GifByteType repeat[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                                   static_cast<GifByteType>(repeats >> 8)};
    return EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
           EGifPutExtensionBlock(file, 11, "NETSCAPE2.0") != GIF_ERROR &&
           EGifPutExtensionBlock(file, 3, repeat) != GIF_ERROR && EGifPutExtensionTrailer(file) != GIF_ERROR;
}

bool PutComments(GifFileType *file, const std::vector<TextItem> &text) {
    for (const TextItem &item : text)
        if (IsComment(item) && !PutExtension(file, COMMENT_EXT_FUNC_CODE, item.text)) return false;
    return true;
}

// A frame's graphic control: what it says of the frame, or nothing where a
// GIF without one says as much.
struct FrameControl {
    int transparent = -1;
    int delay = -1;  // hundredths of a second; -1: none stated
    int disposal = DISPOSAL_UNSPECIFIED;
    bool needed() const { return transparent >= 0 || delay >= 0 || disposal != DISPOSAL_UNSPECIFIED; }
};

int DisposalCode(FrameDisposal disposal) {
    switch (disposal) {
    case FrameDisposal::Keep: return DISPOSE_DO_NOT;
    case FrameDisposal::Background: return DISPOSE_BACKGROUND;
    case FrameDisposal::Previous: return DISPOSE_PREVIOUS;
    default: return DISPOSAL_UNSPECIFIED;
    }
}

bool PutGraphicControl(GifFileType *file, const FrameControl &frame) {
    GraphicsControlBlock control = {};
    control.DisposalMode = frame.disposal;
    control.DelayTime = std::max(frame.delay, 0);
    control.TransparentColor = frame.transparent;
    GifByteType bytes[4];
    const size_t length = EGifGCBToExtension(&control, bytes);
    return EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes) != GIF_ERROR;
}

// The code stream in sub-blocks of up to 255 bytes, after the code size
// that giflib wrote with the descriptor.
bool PutCodeStream(GifFileType *file, const std::vector<uint8_t> &stream) {
    GifByteType block[256];
    for (size_t at = 0; at < stream.size(); at += 255) {
        const size_t length = std::min<size_t>(255, stream.size() - at);
        block[0] = static_cast<GifByteType>(length);
        std::copy_n(stream.data() + at, length, block + 1);
        if ((at == 0 ? EGifPutCode(file, 0, block) : EGifPutCodeNext(file, block)) == GIF_ERROR) return false;
    }
    return EGifPutCodeNext(file, nullptr) != GIF_ERROR;
}

// A local table, or none where the frame's is the global one. giflib
// keeps a copy of the last local table, and forgets it without freeing it
// when the next frame has none. The pixels are compressed here rather
// than by giflib, which only writes them.
bool PutPixels(GifFileType *file, const Image &frame, const IndexedImage &indexed, const ColorMapObject *local,
               bool interlaced, GifLzwCompressor *compressor) {
    if (local == nullptr && file->Image.ColorMap != nullptr) {
        GifFreeMapObject(file->Image.ColorMap);
        file->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(file, frame.placement.left, frame.placement.top, frame.width, frame.height, interlaced,
                         local) == GIF_ERROR)
        return false;
    // The code size giflib wrote: that of the table in force, two at least.
    const ColorMapObject *table = file->Image.ColorMap != nullptr ? file->Image.ColorMap : file->SColorMap;
    const int codeSize = std::max(2, table->BitsPerPixel);
    const size_t width = static_cast<size_t>(frame.width);
    const uint8_t *indices = indexed.indices->data();
    std::vector<uint8_t> inOrder;
    if (interlaced) {
        inOrder.reserve(indexed.indices->size());
        for (int row : GifRowOrder(frame.height, true))
            inOrder.insert(inOrder.end(), indices + row * width, indices + (row + 1) * width);
        indices = inOrder.data();
    }
    std::vector<uint8_t> stream;
    compressor->Compress(indices, indexed.indices->size(), codeSize, &stream);
    return PutCodeStream(file, stream);
}

// The frames in order, the first being the image itself.
std::vector<const Image *> FramesOf(const Image &image) {
    std::vector<const Image *> frames{&image};
    for (const Image &frame : image.laterFrames) frames.push_back(&frame);
    return frames;
}

// "the image" alone, or "frame 2 of 5", to begin a reason with.
std::string FrameName(size_t index, size_t count) {
    return count == 1 ? "the image" : "frame " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// The logical screen: the canvas, grown to hold every frame where one
// reaches past it, as the decoder grows it; for pages (a canvas of 0 x 0)
// that is the largest page. False where a frame cannot be placed on a
// screen of GIF's 16-bit sides.
bool ScreenFor(const std::vector<const Image *> &frames, int32_t *width, int32_t *height, std::string *error) {
    int64_t right = frames[0]->animation.canvasWidth, bottom = frames[0]->animation.canvasHeight;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Image &frame = *frames[i];
        if (frame.placement.left < 0 || frame.placement.top < 0) {
            *error = FrameName(i, frames.size()) + " lies partly left of or above the canvas, where a GIF cannot "
                     "place it; write .png or .webp instead";
            return false;
        }
        right = std::max<int64_t>(right, int64_t{frame.placement.left} + frame.width);
        bottom = std::max<int64_t>(bottom, int64_t{frame.placement.top} + frame.height);
    }
    if (right > kMostSide || bottom > kMostSide) {
        *error = std::string(frames.size() == 1 ? "the image is" : "the frames are") +
                 " too large for a GIF (at most 65535 pixels a side); write .png instead";
        return false;
    }
    *width = static_cast<int32_t>(right);
    *height = static_cast<int32_t>(bottom);
    return true;
}

// A frame's table and indices, or the one-line reason it has none a GIF
// can hold exactly.
bool IndexFrame(const std::vector<const Image *> &frames, size_t i, IndexedImage *indexed, std::string *error) {
    const Image &frame = *frames[i];
    const std::string name = FrameName(i, frames.size());
    if (!AlphaIsOnOrOff(frame)) {
        *error = name + " is partly transparent, and a GIF's pixels are either transparent or opaque; "
                        "write .png or .webp instead";
        return false;
    }
    // A GIF frame is always drawn over what is beneath it; only on a clear
    // canvas does one that replaces its rectangle look the same.
    if (i > 0 && !frame.placement.blend && HasTransparentPixel(frame)) {
        *error = name + " replaces what is beneath it, its transparent pixels too, which a GIF frame cannot; "
                        "write .webp instead";
        return false;
    }
    if (KeepSourceOrder(frame, indexed)) return true;
    indexed->colours.clear();
    if (NumberByAppearance(frame, indexed)) return true;
    *error = name + " has " + std::to_string(CountColours(frame)) +
             " colours, more than a GIF holds; write .png or .webp instead";
    return false;
}

FrameControl ControlFor(const Image &frame, const IndexedImage &indexed, bool pages) {
    FrameControl control;
    control.transparent = indexed.transparent;
    if (frame.placement.delayMs >= 0) control.delay = std::min((frame.placement.delayMs + 5) / 10, 65535);
    // Pages are images of their own: each is cleared before the next shows.
    control.disposal = pages ? DISPOSE_BACKGROUND : DisposalCode(frame.placement.disposal);
    return control;
}

// Writes the frames one at a time, each indexed just before it is written;
// false with the reason in *error, empty when giflib ran out of memory.
bool WriteGif(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const std::vector<const Image *> frames = FramesOf(image);
    int32_t width = 0, height = 0;
    if (!ScreenFor(frames, &width, &height, error)) return false;
    IndexedImage first;
    if (!IndexFrame(frames, 0, &first, error)) return false;
    const bool pages = frames.size() > 1 && image.animation.canvasWidth == 0 && image.animation.canvasHeight == 0;
    const int repeats = RepeatsFor(image.animation.loopCount);
    const bool comments = FitMetadata(image.metadata, false, settings.metadata).Keeps(kPlaceComments);
    std::vector<GifColorType> global = PaddedTable(first.colours);
    const ColorMapObject globalMap = MapOf(global);

    Sink sink{out};
    int code = 0;
    GifFile file(EGifOpen(&sink, WriteToMemory, &code));
    if (!file) return false;
    EGifSetGifVersion(file.get(), frames.size() > 1 || repeats >= 0 || comments ||
                                      ControlFor(image, first, pages).needed());
    if (EGifPutScreenDesc(file.get(), width, height, 8, first.background, &globalMap) == GIF_ERROR) return false;
    if (repeats >= 0 && !PutLoopCount(file.get(), repeats)) return false;
    if (comments && !PutComments(file.get(), image.metadata.text)) return false;
    GifLzwCompressor compressor;
    for (size_t i = 0; i < frames.size(); ++i) {
        IndexedImage later;
        if (i > 0 && !IndexFrame(frames, i, &later, error)) return false;
        const IndexedImage &indexed = i == 0 ? first : later;
        const Image &frame = *frames[i];
        const FrameControl control = ControlFor(frame, indexed, pages);
        if (control.needed() && !PutGraphicControl(file.get(), control)) return false;
        std::vector<GifColorType> own = PaddedTable(indexed.colours);
        const ColorMapObject ownMap = MapOf(own);
        const bool local = i > 0 && !SameTable(own, global);
        const GifCoding *kept = CodingOf<GifCoding>(frame.metadata);
        if (!PutPixels(file.get(), frame, indexed, local ? &ownMap : nullptr, kept != nullptr && kept->interlaced,
                       &compressor))
            return false;
    }
    int ignored = 0;
    return EGifCloseFile(file.release(), &ignored) != GIF_ERROR && !sink.failed;
}

}  // namespace

bool EncodeGif(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    out->clear();
    error->clear();
    if (!WriteGif(image, settings, out, error)) {
        out->clear();
        if (error->empty()) *error = "cannot encode GIF (out of memory)";
        return false;
    }
    return true;
}
