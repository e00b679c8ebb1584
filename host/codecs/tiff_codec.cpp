// TIFF through libtiff, on the file in memory. Read: the first page, in
// strips or tiles, uncompressed, LZW, PackBits, Deflate or JPEG, 1 to 16
// bits, RGB, grey, palette, CMYK, YCbCr or CIE L*a*b*, with associated or
// unassociated alpha, either byte order, with or without a predictor;
// libtiff's RGBA reader does the conversion to 8-bit colour. Kinds it would
// read wrongly or not at all are named from the tags before any pixel is
// decoded. Rows stay in the order the file stores them, whatever its
// Orientation tag says, as ImageMagick keeps them. Written: 8-bit RGB, or
// RGBA with unassociated alpha, LZW with horizontal differencing.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include <tiffio.h>

#include "host/codecs/format_table.h"
#include "host/codecs/image_limits.h"
#include "host/codecs/tiff_session.h"
#include "host/codecs/tiff_strip_writer.h"
#include "host/codecs/tiff_strips.h"

namespace {

// What one open file reports back: libtiff's first error (later ones tend
// to follow from it), and whether it ever asked for bytes past the end.
struct Messages {
    std::string firstError;
    bool readPastEnd = false;
};

int KeepFirstError(TIFF *, void *user, const char *, const char *format, va_list arguments) {
    Messages *messages = static_cast<Messages *>(user);
    if (messages->firstError.empty()) {
        char text[256];
        vsnprintf(text, sizeof text, format, arguments);
        messages->firstError = text;
    }
    return 1;  // handled: libtiff's global handler, which prints, is not called
}

int IgnoreWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// A few messages come from places with no open file at hand and reach only
// the global handlers, which print to stderr by default: those are
// silenced once, for the whole process.
void SilenceGlobalHandlers() {
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

// libtiff's own allocations (strip buffers, tag arrays) are bounded like the
// image itself, so a tag that claims gigabytes fails inside libtiff.
constexpr tmsize_t kMostLibtiffAllocation = tmsize_t{1} << 28;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};
using Options = std::unique_ptr<TIFFOpenOptions, OptionsDeleter>;

Options QuietOptions(Messages *messages) {
    SilenceGlobalHandlers();
    Options options(TIFFOpenOptionsAlloc());
    if (!options) return options;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMostLibtiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, messages);
    return options;
}

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// --- the file being read, as libtiff's client procedures see it

struct MemoryFile {
    const std::vector<uint8_t> &bytes;
    uint64_t position;
    Messages *messages;
};

tmsize_t ReadMemory(thandle_t handle, void *buffer, tmsize_t size) {
    MemoryFile *file = static_cast<MemoryFile *>(handle);
    const uint64_t length = file->bytes.size();
    const uint64_t wanted = size > 0 ? static_cast<uint64_t>(size) : 0;
    const uint64_t available = file->position < length ? length - file->position : 0;
    const uint64_t count = std::min(wanted, available);
    if (count < wanted) file->messages->readPastEnd = true;
    if (count > 0) memcpy(buffer, file->bytes.data() + file->position, static_cast<size_t>(count));
    file->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t RefuseWrite(thandle_t, void *, tmsize_t) { return -1; }

// The new position from a seek, or false when it would be before the start.
bool SeekTarget(uint64_t position, uint64_t length, toff_t offset, int whence, uint64_t *target) {
    const uint64_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? length : 0;
    const int64_t signedOffset = static_cast<int64_t>(offset);
    if (whence != SEEK_SET && signedOffset < 0) {
        if (static_cast<uint64_t>(-signedOffset) > base) return false;
        *target = base - static_cast<uint64_t>(-signedOffset);
        return true;
    }
    *target = base + offset;
    return *target >= base;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    MemoryFile *file = static_cast<MemoryFile *>(handle);
    uint64_t target = 0;
    if (!SeekTarget(file->position, file->bytes.size(), offset, whence, &target)) return static_cast<toff_t>(-1);
    file->position = target;
    return target;
}

int CloseMemory(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile *>(handle)->bytes.size(); }
int NoMapping(thandle_t, void **, toff_t *) { return 0; }
void NoUnmapping(thandle_t, void *, toff_t) {}

// --- what is not read, from the tags

struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t firstExtraSample = EXTRASAMPLE_UNSPECIFIED;  // what the first sample past the colour is, if any
};

Layout ReadLayout(TIFF *tiff) {
    Layout l;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric);
    uint16_t count = 0;
    uint16_t *kinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count > 0) l.firstExtraSample = kinds[0];
    return l;
}

bool IsJpeg2000(uint16_t compression) {
    // Aperio's two and the code Kakadu and others use.
    return compression == 33003 || compression == 33005 || compression == 34712;
}

bool NotRead(const std::string &what, std::string *error) {
    *error = what + " is not read";
    return false;
}

bool CheckCompression(uint16_t compression, std::string *error) {
    if (IsJpeg2000(compression)) return NotRead("JPEG-2000 in TIFF", error);
    if (TIFFIsCODECConfigured(compression)) return true;
    const TIFFCodec *codec = TIFFFindCODEC(compression);
    if (codec != nullptr) return NotRead(std::string("TIFF with ") + codec->name + " compression", error);
    return NotRead("TIFF with compression " + std::to_string(compression), error);
}

bool CheckSamples(const Layout &l, std::string *error) {
    const std::string bits = std::to_string(l.bits) + "-bit";
    switch (l.sampleFormat) {
        case SAMPLEFORMAT_IEEEFP: return NotRead(bits + " float TIFF", error);
        case SAMPLEFORMAT_INT: return NotRead(bits + " signed-integer TIFF", error);
        case SAMPLEFORMAT_COMPLEXINT:
        case SAMPLEFORMAT_COMPLEXIEEEFP: return NotRead("complex-valued TIFF", error);
        default: break;
    }
    if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8 && l.bits != 16)
        return NotRead("TIFF with " + bits + " samples", error);
    return true;
}

// libtiff's RGBA reader hands back colour premultiplied by alpha, and it
// would multiply unassociated alpha in (losing the colour of faint
// pixels). Told that the alpha is associated, it copies the samples as
// they are; the decoder then divides associated colour out itself, as
// ImageMagick does, only where the file says the alpha is associated.
void ReadAlphaAsStored(TIFF *tiff) {
    uint16_t count = 0;
    uint16_t *stored = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &stored) != 1 || count == 0) return;
    if (stored[0] != EXTRASAMPLE_UNASSALPHA) return;
    std::vector<uint16_t> kinds(stored, stored + count);
    kinds[0] = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, count, kinds.data());
}

// --- how many bytes of the file hold pixel data

// The bytes the strips or tiles cover within the file, each byte once: a
// file whose strips all point at the same few bytes holds no more pixels
// than those bytes pack.
uint64_t PixelDataBytes(TIFF *tiff, uint64_t fileSize) {
    const uint32_t count = TIFFNumberOfStrips(tiff);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, i);
        if (offset >= fileSize) continue;
        ranges.emplace_back(offset, offset + std::min(TIFFGetStrileByteCount(tiff, i), fileSize - offset));
    }
    std::sort(ranges.begin(), ranges.end());
    uint64_t covered = 0, end = 0;
    for (const auto &range : ranges) {
        const uint64_t start = std::max(range.first, end);
        if (range.second > start) covered += range.second - start;
        end = std::max(end, range.second);
    }
    return covered;
}

// The most pixels a byte of strip data holds under each compression read,
// generously (1-bit samples): 8 uncompressed, PackBits runs of 128 bytes in
// two, Deflate at zlib's best ratio, LZW strings of some 1300 bytes in a
// 12-bit code, JPEG blocks of one flat colour. The format table's figure is
// the largest of them.
int64_t MostPixelsPerByte(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 8;
        case COMPRESSION_PACKBITS: return 8 * 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 8 * 1032;
        case COMPRESSION_JPEG: return 4096;
        default: return FormatRow(ImageFormat::Tiff)->mostPixelsPerByte;
    }
}

// After the format's own limits, the tighter one of the file's compression,
// counted over the bytes its strips or tiles cover.
bool AcceptStripData(const Layout &l, uint64_t dataBytes, std::string *error) {
    const int64_t pixels = int64_t{l.width} * l.height;
    if (pixels <= MostPixelsPerByte(l.compression) * static_cast<int64_t>(dataBytes) + 4096) return true;
    *error = "header claims " + std::to_string(l.width) + " x " + std::to_string(l.height) +
             " pixels, far more than the " + std::to_string(dataBytes) +
             " bytes of its strips hold (truncated or corrupt TIFF)";
    return false;
}

// --- pixels

// ImageMagick's division of associated colour by alpha, at its 16-bit
// depth and rounded back to 8 bits, so that both read the same colour.
uint8_t Unassociate(uint8_t colour, uint8_t alpha) {
    if (alpha == 0) return colour == 0 ? 0 : 255;
    const double wide = std::min(65535.0, colour * 257.0 * 255.0 / alpha);
    const unsigned quantum = static_cast<unsigned>(wide + 0.5);
    return static_cast<uint8_t>((quantum + 128u - ((quantum + 128u) >> 8)) >> 8);
}

// libtiff's RGBA words (red in the low byte) into the image's BGR and alpha.
void SplitRaster(const std::vector<uint32_t> &raster, bool associated, Image *image) {
    const bool alpha = !image->alpha.empty();
    for (size_t i = 0, n = raster.size(); i < n; ++i) {
        const uint32_t p = raster[i];
        const uint8_t a = static_cast<uint8_t>(TIFFGetA(p));
        uint8_t r = static_cast<uint8_t>(TIFFGetR(p)), g = static_cast<uint8_t>(TIFFGetG(p)),
                b = static_cast<uint8_t>(TIFFGetB(p));
        if (associated) r = Unassociate(r, a), g = Unassociate(g, a), b = Unassociate(b, a);
        uint8_t *out = image->bgr.data() + i * 3;
        out[0] = b;
        out[1] = g;
        out[2] = r;
        if (alpha) image->alpha[i] = a;
    }
}

struct RgbaReader {
    TIFFRGBAImage state;
    bool begun = false;
    ~RgbaReader() {
        if (begun) TIFFRGBAImageEnd(&state);
    }
};

bool Failed(const Messages &messages, std::string *error) {
    if (messages.readPastEnd) *error = "truncated TIFF data";
    else *error = "corrupt TIFF data (" + (messages.firstError.empty() ? "unreadable" : messages.firstError) + ")";
    return false;
}

bool ReadPixels(TIFF *tiff, const std::vector<uint8_t> &bytes, const Layout &l, const Messages &messages,
                Image *image, std::string *error) {
    BytesInMemory file(bytes);
    switch (ReadTiffRows(tiff, file, image)) {
        case TiffRowsRead::Done: return true;
        case TiffRowsRead::Failed: return Failed(messages, error);
        case TiffRowsRead::NotHandled: break;
    }
    const bool associated = l.firstExtraSample == EXTRASAMPLE_ASSOCALPHA;
    ReadAlphaAsStored(tiff);
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tiff, reason)) {
        *error = std::string("TIFF of this kind is not read (") + reason + ")";
        return false;
    }
    RgbaReader reader;
    reader.begun = TIFFRGBAImageBegin(&reader.state, tiff, 1, reason) != 0;
    if (!reader.begun) return Failed(messages, error);
    // The rows as stored: the reader flips none when asked for the
    // orientation the file has.
    reader.state.req_orientation = reader.state.orientation;
    AllocateImage(static_cast<int32_t>(l.width), static_cast<int32_t>(l.height), reader.state.alpha ? 4 : 3, image);
    std::vector<uint32_t> raster(static_cast<size_t>(l.width) * l.height);
    if (!TIFFRGBAImageGet(&reader.state, raster.data(), l.width, l.height)) return Failed(messages, error);
    SplitRaster(raster, associated, image);
    return true;
}

}  // namespace

bool DecodeTiff(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    Messages messages;
    Options options = QuietOptions(&messages);
    if (!options) {
        *error = "out of memory";
        return false;
    }
    MemoryFile file{bytes, 0, &messages};
    // "m": libtiff copies what it reads instead of working in the caller's
    // bytes, which it may not change.
    Tiff tiff(TIFFClientOpenExt("TIFF", "rm", &file, ReadMemory, RefuseWrite, SeekMemory, CloseMemory, MemorySize,
                                NoMapping, NoUnmapping, options.get()));
    if (!tiff) {
        if (messages.readPastEnd) *error = "truncated TIFF data";
        else *error = "corrupt TIFF header (" + (messages.firstError.empty() ? "unreadable" : messages.firstError) + ")";
        return false;
    }
    const Layout l = ReadLayout(tiff.get());
    if (!CheckCompression(l.compression, error) || !CheckSamples(l, error)) return false;
    const uint64_t dataBytes = PixelDataBytes(tiff.get(), bytes.size());
    if (!AcceptDimensions(ImageFormat::Tiff, l.width, l.height, static_cast<size_t>(dataBytes), error) ||
        !AcceptStripData(l, dataBytes, error))
        return false;
    return ReadPixels(tiff.get(), bytes, l, messages, image, error);
}

namespace {

// --- the file being written

struct GrowingFile {
    std::vector<uint8_t> *out;
    uint64_t position;
    bool outOfMemory = false;  // an exception cannot pass through libtiff's frames
};

tmsize_t WriteGrowing(thandle_t handle, void *buffer, tmsize_t size) {
    GrowingFile *file = static_cast<GrowingFile *>(handle);
    if (size < 0) return -1;
    const uint64_t end = file->position + static_cast<uint64_t>(size);
    if (end > file->out->max_size() || end < file->position) return -1;
    try {
        if (end > file->out->size()) file->out->resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc &) {
        file->outOfMemory = true;
        return -1;
    }
    if (size > 0) memcpy(file->out->data() + file->position, buffer, static_cast<size_t>(size));
    file->position = end;
    return size;
}

tmsize_t ReadGrowing(thandle_t handle, void *buffer, tmsize_t size) {
    GrowingFile *file = static_cast<GrowingFile *>(handle);
    const uint64_t length = file->out->size();
    const uint64_t available = file->position < length ? length - file->position : 0;
    const uint64_t count = std::min(static_cast<uint64_t>(size > 0 ? size : 0), available);
    if (count > 0) memcpy(buffer, file->out->data() + file->position, static_cast<size_t>(count));
    file->position += count;
    return static_cast<tmsize_t>(count);
}

toff_t SeekGrowing(thandle_t handle, toff_t offset, int whence) {
    GrowingFile *file = static_cast<GrowingFile *>(handle);
    uint64_t target = 0;
    if (!SeekTarget(file->position, file->out->size(), offset, whence, &target)) return static_cast<toff_t>(-1);
    file->position = target;
    return target;
}

toff_t GrowingSize(thandle_t handle) { return static_cast<GrowingFile *>(handle)->out->size(); }

bool WriteRows(TIFF *tiff, const Image &image, bool alpha) {
    const size_t width = static_cast<size_t>(image.width);
    TiffStripWriter strips(tiff);
    for (int32_t y = 0; y < image.height; ++y) {
        const size_t first = static_cast<size_t>(y) * width;
        PackTiffRow(image.bgr.data() + first * 3, alpha ? image.alpha.data() + first : nullptr, width, strips.NextRow());
        if (!strips.RowDone()) return false;
    }
    return strips.Finish() && TIFFFlush(tiff) == 1;
}

}  // namespace

bool EncodeTiff(const Image &image, const EncodeSettings &, std::vector<uint8_t> *out, std::string *error) {
    Messages messages;
    Options options = QuietOptions(&messages);
    if (!options) {
        *error = "cannot encode TIFF (out of memory)";
        return false;
    }
    out->clear();
    GrowingFile file{out, 0};
    // Little-endian, whatever the machine, so that every build writes the
    // same bytes.
    Tiff tiff(TIFFClientOpenExt("TIFF", "wl", &file, ReadGrowing, WriteGrowing, SeekGrowing, CloseMemory,
                                GrowingSize, NoMapping, NoUnmapping, options.get()));
    const bool alpha = !image.alpha.empty();
    if (!tiff || !SetTiffWriteTags(tiff.get(), image.width, image.height, alpha) || !WriteRows(tiff.get(), image, alpha)) {
        *error = "cannot encode TIFF (" +
                 (file.outOfMemory ? "out of memory"
                                   : messages.firstError.empty() ? "libtiff failed" : messages.firstError) +
                 ")";
        out->clear();
        return false;
    }
    return true;
}
