// GIF writing with giflib: one frame on a screen of its size, a global
// colour table, the comments, and a graphic control extension where there
// is a transparent colour or a delay. A GIF is written exactly or not at
// all: an image of more than 256 colours, or with alpha other than fully
// transparent or fully opaque, is refused with the reason, never reduced.
//
// The colour table keeps the source GIF's order where it can: each pixel is
// written with the index it was read with, and each entry takes the colour
// the plug-in gave the pixels of that index. That holds whenever all the
// pixels of one index came back as one colour, as under any per-pixel
// filter; entries that no pixel uses keep their colour. Otherwise, and for
// other sources, the colours are numbered in order of first appearance,
// row by row, the transparent pixels sharing one entry.
#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>

#include <gif_lib.h>

#include "host/codecs/format_table.h"
#include "host/codecs/gif_rows.h"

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
    const GifCoding &source = image.metadata.gifCoding;
    const size_t entries = source.palette.size() / 3;
    if (!source.present || entries == 0 || entries > kMostColours || source.indices.size() != PixelCount(image))
        return false;
    out->colours.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t *rgb = source.palette.data() + i * 3;
        out->colours[i] = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    }
    std::vector<bool> taken(entries, false);
    for (size_t p = 0, n = PixelCount(image); p < n; ++p) {
        const uint8_t index = source.indices[p];
        const bool transparent = IsTransparent(image, p);
        if (index >= entries || transparent != (index == source.transparentIndex)) return false;
        const uint32_t colour = ColourAt(image, p);
        if (!taken[index]) {
            taken[index] = true;
            out->colours[index] = colour;
        } else if (out->colours[index] != colour && !transparent) {
            return false;
        }
    }
    out->indices = &source.indices;
    out->transparent = source.transparentIndex;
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

bool PutLoopCount(GifFileType *file, int loopCount) {
    const GifByteType repeat[3] = {1, static_cast<GifByteType>(loopCount & 0xFF),
                                   static_cast<GifByteType>(loopCount >> 8)};
    return EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
           EGifPutExtensionBlock(file, 11, "NETSCAPE2.0") != GIF_ERROR &&
           EGifPutExtensionBlock(file, 3, repeat) != GIF_ERROR && EGifPutExtensionTrailer(file) != GIF_ERROR;
}

bool PutComments(GifFileType *file, const std::vector<TextItem> &text) {
    for (const TextItem &item : text)
        if (item.keyword == "Comment" && !PutExtension(file, COMMENT_EXT_FUNC_CODE, item.text)) return false;
    return true;
}

bool PutGraphicControl(GifFileType *file, int transparent, int delay) {
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.DelayTime = std::max(delay, 0);
    control.TransparentColor = transparent;
    GifByteType bytes[4];
    const size_t length = EGifGCBToExtension(&control, bytes);
    return EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes) != GIF_ERROR;
}

bool PutPixels(GifFileType *file, const Image &image, const IndexedImage &indexed, bool interlaced) {
    if (EGifPutImageDesc(file, 0, 0, image.width, image.height, interlaced, nullptr) == GIF_ERROR) return false;
    std::vector<GifPixelType> line(static_cast<size_t>(image.width));
    for (int row : GifRowOrder(image.height, interlaced)) {
        const uint8_t *from = indexed.indices->data() + static_cast<size_t>(row) * image.width;
        std::copy_n(from, line.size(), line.data());
        if (EGifPutLine(file, line.data(), image.width) == GIF_ERROR) return false;
    }
    return true;
}

bool WriteGif(const Image &image, const IndexedImage &indexed, const EncodeSettings &settings,
              std::vector<uint8_t> *out) {
    const GifCoding &kept = image.metadata.gifCoding;
    const bool keepsFrame = kept.present;
    const int loopCount = keepsFrame ? kept.loopCount : -1;
    const int delay = keepsFrame ? kept.delay : -1;
    const bool comments = !settings.strip && std::any_of(image.metadata.text.begin(), image.metadata.text.end(),
                                                         [](const TextItem &t) { return t.keyword == "Comment"; });
    std::vector<GifColorType> table = PaddedTable(indexed.colours);
    ColorMapObject map = {};
    map.ColorCount = static_cast<int>(table.size());
    map.BitsPerPixel = GifBitSize(map.ColorCount);
    map.Colors = table.data();

    Sink sink{out};
    int code = 0;
    GifFile file(EGifOpen(&sink, WriteToMemory, &code));
    if (!file) return false;
    EGifSetGifVersion(file.get(), loopCount >= 0 || delay > 0 || comments || indexed.transparent >= 0);
    if (EGifPutScreenDesc(file.get(), image.width, image.height, 8, indexed.background, &map) == GIF_ERROR)
        return false;
    if (loopCount >= 0 && !PutLoopCount(file.get(), loopCount)) return false;
    if (comments && !PutComments(file.get(), image.metadata.text)) return false;
    if ((indexed.transparent >= 0 || delay > 0) && !PutGraphicControl(file.get(), indexed.transparent, delay))
        return false;
    if (!PutPixels(file.get(), image, indexed, keepsFrame && kept.interlaced)) return false;
    int ignored = 0;
    return EGifCloseFile(file.release(), &ignored) != GIF_ERROR && !sink.failed;
}

}  // namespace

bool EncodeGif(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    if (image.width > kMostSide || image.height > kMostSide) {
        *error = "the image is too large for a GIF (at most 65535 pixels a side); write .png instead";
        return false;
    }
    if (!AlphaIsOnOrOff(image)) {
        *error = "the image is partly transparent, and a GIF's pixels are either transparent or opaque; "
                 "write .png or .webp instead";
        return false;
    }
    IndexedImage indexed;
    if (!KeepSourceOrder(image, &indexed)) {
        indexed.colours.clear();
        if (!NumberByAppearance(image, &indexed)) {
            *error = "the image has " + std::to_string(CountColours(image)) +
                     " colours, more than a GIF holds; write .png or .webp instead";
            return false;
        }
    }
    out->clear();
    if (!WriteGif(image, indexed, settings, out)) {
        out->clear();
        *error = "cannot encode GIF (out of memory)";
        return false;
    }
    return true;
}
