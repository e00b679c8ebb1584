// TIFF through libtiff, on the file in memory (tiff_session.h). Read: every
// page of the directory chain, each an image of its own size with its own
// metadata, in strips or tiles, uncompressed, LZW, PackBits, Deflate, JPEG
// or CCITT fax (Group 3 and 4), any depth from 1 to 32 bits, signed and
// float samples too, RGB, grey, palette, CMYK, CIE L*a*b* or YCbCr, in
// either planar configuration, with associated or unassociated alpha,
// either byte order, with or without a predictor. 8-bit RGB and grey go
// through TiffStripReader (tiff_strips.h), on several threads for a large
// page; the kinds libtiff's RGBA reader reads wrongly or not at all, and
// fax pages, through tiff_samples.h; that reader converts the rest (YCbCr,
// palette and the plain depths) to 8-bit colour, except for CMYK, which
// goes the way the JPEG decoders convert it. Kinds not read are named
// from the tags before any pixel is decoded. Rows stay in the order the
// file stores them, whatever its Orientation tag says, as ImageMagick
// keeps them.
// Written: every frame a page, as tiff_page_writer.h says, its strips
// compressed several at a time (tiff_strip_writer.h).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <memory>

#include <tiffio.h>

#include "host/codecs/metadata/cmyk_conversion.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/tiff/tiff_coding.h"
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/sample_levels.h"
#include "host/codecs/tiff/tiff_metadata.h"
#include "host/codecs/tiff/tiff_page_writer.h"
#include "host/codecs/tiff/tiff_samples.h"
#include "host/codecs/tiff/tiff_session.h"
#include "host/codecs/tiff/tiff_strip_writer.h"
#include "host/codecs/tiff/tiff_strips.h"
#include "host/codecs/shared/image_memory.h"

namespace {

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

// The kinds tiff_samples.h reads say for themselves what they do not;
// libtiff's RGBA reader gives its reason for the rest as it begins.
bool CheckSamples(TIFF *tiff, const Layout &l, std::string *error) {
    if (l.sampleFormat == SAMPLEFORMAT_COMPLEXINT || l.sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        return NotRead("complex-valued TIFF", error);
    if (l.photometric == PHOTOMETRIC_ITULAB) return NotRead("ITU L*a*b* TIFF", error);
    *error = TiffSamplesNotRead(tiff);
    return error->empty();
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

// libtiff takes the high byte of each 16-bit colour map entry, the level
// below. The map is rewritten so that its high bytes are the nearest
// levels, as every deep sample is narrowed (and its entries still read as
// 16-bit ones, so libtiff takes them so).
void NarrowColourMapOurWay(TIFF *tiff, const Layout &l) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (l.photometric != PHOTOMETRIC_PALETTE || l.bits > 8 ||
        TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue)
        return;
    const size_t entries = size_t{1} << l.bits;
    bool wide = false;
    for (size_t i = 0; i < entries; ++i) wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    if (!wide) return;  // an old 8-bit map, which libtiff takes as it is
    for (uint16_t *map : {red, green, blue})
        for (size_t i = 0; i < entries; ++i) map[i] = static_cast<uint16_t>(NearestLevel16(map[i]) << 8);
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
        default: return kTiffFormat.mostPixelsPerByte;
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

// A fax row of white costs a bit (a byte in Modified Huffman, which
// starts each row on one) whatever its width: a fax page's work is bounded
// by its own size and the pixel limit, and it holds no more rows than its
// strips have bits.
bool IsFax(uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// Whether the page was read from a fax (its coding's compression).
bool IsFaxPage(const Image &page) {
    const TiffCoding *coding = CodingOf<TiffCoding>(page.metadata);
    return coding != nullptr && IsFax(coding->compression);
}

bool AcceptFaxRows(const Layout &l, uint64_t dataBytes, std::string *error) {
    if (l.height <= 8 * dataBytes + 4096) return true;
    *error = "header claims " + std::to_string(l.height) + " fax rows, far more than the " + std::to_string(dataBytes) +
             " bytes of its strips hold (truncated or corrupt TIFF)";
    return false;
}

// --- pixels

// Associated colour divided by its alpha, at 16 bits and narrowed back
// to the nearest 8-bit level.
uint8_t Unassociate(uint8_t colour, uint8_t alpha) {
    if (alpha == 0) return colour == 0 ? 0 : 255;
    const double wide = std::min(65535.0, colour * 257.0 * 255.0 / alpha);
    return NearestLevel16(static_cast<unsigned>(wide + 0.5));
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

// libtiff's RGBA reader with the page's CMYK conversion beside it: the
// reader hands its put routines the TIFFRGBAImage, which is the first
// member, so that ours find the conversion from it.
struct RgbaReader {
    TIFFRGBAImage state;
    bool begun = false;
    CmykToBgr cmyk;
    std::vector<uint8_t> inks, bgr;  // one row's
    ~RgbaReader() {
        if (begun) TIFFRGBAImageEnd(&state);
    }
};

RgbaReader *ReaderOf(TIFFRGBAImage *state) { return reinterpret_cast<RgbaReader *>(state); }

uint32_t PackBgr(const uint8_t *bgr, uint32_t alpha) {
    return uint32_t{bgr[2]} | uint32_t{bgr[1]} << 8 | uint32_t{bgr[0]} << 16 | alpha << 24;
}

// Rows of interleaved 8-bit inks (and alpha, if any, after them).
void PutCmykContig(TIFFRGBAImage *state, uint32_t *out, uint32_t, uint32_t, uint32_t width, uint32_t height,
                   int32_t fromSkew, int32_t toSkew, unsigned char *in) {
    RgbaReader *reader = ReaderOf(state);
    const int samples = state->samplesperpixel;
    const bool alpha = state->alpha != 0 && samples > 4;
    reader->inks.resize(size_t{width} * 4);
    reader->bgr.resize(size_t{width} * 3);
    for (; height > 0; --height) {
        for (uint32_t x = 0; x < width; ++x) memcpy(&reader->inks[size_t{x} * 4], in + size_t{x} * samples, 4);
        reader->cmyk.ConvertRow(reader->inks.data(), reader->bgr.data(), static_cast<int>(width));
        for (uint32_t x = 0; x < width; ++x)
            *out++ = PackBgr(&reader->bgr[size_t{x} * 3], alpha ? in[size_t{x} * samples + 4] : 255u);
        in += (static_cast<int64_t>(width) + fromSkew) * samples;
        out += toSkew;
    }
}

// The same from four planes: libtiff passes cyan, magenta, yellow and
// black in the places of red, green, blue and alpha.
void PutCmykSeparate(TIFFRGBAImage *state, uint32_t *out, uint32_t, uint32_t, uint32_t width, uint32_t height,
                     int32_t fromSkew, int32_t toSkew, unsigned char *c, unsigned char *m, unsigned char *y,
                     unsigned char *k) {
    RgbaReader *reader = ReaderOf(state);
    reader->inks.resize(size_t{width} * 4);
    reader->bgr.resize(size_t{width} * 3);
    for (; height > 0; --height) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *ink = &reader->inks[size_t{x} * 4];
            ink[0] = *c++, ink[1] = *m++, ink[2] = *y++, ink[3] = *k++;
        }
        reader->cmyk.ConvertRow(reader->inks.data(), reader->bgr.data(), static_cast<int>(width));
        for (uint32_t x = 0; x < width; ++x) *out++ = PackBgr(&reader->bgr[size_t{x} * 3], 255u);
        c += fromSkew, m += fromSkew, y += fromSkew, k += fromSkew;
        out += toSkew;
    }
}

uint16_t Sample16(const unsigned char *sample) {
    uint16_t value;
    memcpy(&value, sample, 2);  // libtiff has put it in the machine's order
    return value;
}

uint8_t Narrow16(const unsigned char *sample) { return NearestLevel16(Sample16(sample)); }

uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Rows of interleaved 16-bit grey or RGB (and alpha, if any, after it).
void PutWideContig(TIFFRGBAImage *state, uint32_t *out, uint32_t, uint32_t, uint32_t width, uint32_t height,
                   int32_t fromSkew, int32_t toSkew, unsigned char *in) {
    const int samples = state->samplesperpixel;
    const int colours = state->photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool alpha = state->alpha != 0 && samples > colours;
    const uint8_t flip = state->photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
    for (; height > 0; --height) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char *pixel = in + size_t{x} * samples * 2;
            const uint32_t a = alpha ? Narrow16(pixel + colours * 2) : 255u;
            if (colours == 3) {
                *out++ = Pack(Narrow16(pixel), Narrow16(pixel + 2), Narrow16(pixel + 4), a);
            } else {
                const uint32_t grey = static_cast<uint8_t>(Narrow16(pixel) ^ flip);
                *out++ = Pack(grey, grey, grey, a);
            }
        }
        in += (static_cast<int64_t>(width) + fromSkew) * samples * 2;
        out += toSkew;
    }
}

// The same from planes of 16-bit red, green, blue and alpha (null without).
void PutWideSeparate(TIFFRGBAImage *state, uint32_t *out, uint32_t, uint32_t, uint32_t width, uint32_t height,
                     int32_t fromSkew, int32_t toSkew, unsigned char *r, unsigned char *g, unsigned char *b,
                     unsigned char *a) {
    const bool alpha = state->alpha != 0 && a != nullptr;
    for (; height > 0; --height) {
        for (uint32_t x = 0; x < width; ++x, r += 2, g += 2, b += 2, a += alpha ? 2 : 0)
            *out++ = Pack(Narrow16(r), Narrow16(g), Narrow16(b), alpha ? Narrow16(a) : 255u);
        const int64_t skew = static_cast<int64_t>(fromSkew) * 2;
        r += skew, g += skew, b += skew, a += alpha ? skew : 0;
        out += toSkew;
    }
}

// Where libtiff's RGBA reader converts otherwise than ImageMagick, the
// page's samples go through put routines of ours. CMYK goes through the
// page's own CMYK profile when it has one, else through the formula
// ImageMagick uses, as the JPEG decoders convert it. 16-bit samples are
// narrowed as ImageMagick narrows them (libtiff rounds colour and takes
// the high byte of grey), and 16-bit grey keeps its alpha, which libtiff
// drops.
void UseOwnConversions(const Layout &l, const std::vector<uint8_t> &profile, RgbaReader *reader) {
    TIFFRGBAImage &state = reader->state;
    if (l.photometric == PHOTOMETRIC_SEPARATED && l.bits == 8 && state.samplesperpixel >= 4) {
        reader->cmyk.Prepare(profile, false);
        if (state.isContig) state.put.contig = PutCmykContig;
        else state.put.separate = PutCmykSeparate;
    }
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = l.photometric == PHOTOMETRIC_RGB && state.samplesperpixel >= 3;
    if (l.bits != 16 || !(grey || rgb)) return;
    if (state.isContig) state.put.contig = PutWideContig;
    else if (rgb) state.put.separate = PutWideSeparate;
}

bool ReadPixels(TIFF *tiff, ByteSource &file, const Layout &l, const TiffMessages &messages, Image *image,
                std::string *error) {
    switch (ReadTiffRows(tiff, file, image)) {
        case TiffRowsRead::Done: return true;
        case TiffRowsRead::Failed: *error = TiffFailure(messages, "data"); return false;
        case TiffRowsRead::NotHandled: break;
    }
    switch (ReadTiffSamples(tiff, image->metadata.iccProfile, image, error)) {
        case TiffRowsRead::Done: return true;
        case TiffRowsRead::Failed:
            if (error->empty()) *error = TiffFailure(messages, "data");
            return false;
        case TiffRowsRead::NotHandled: break;
    }
    const bool associated = l.firstExtraSample == EXTRASAMPLE_ASSOCALPHA;
    ReadAlphaAsStored(tiff);
    NarrowColourMapOurWay(tiff, l);
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tiff, reason)) {
        *error = std::string("TIFF of this kind is not read (") + reason + ")";
        return false;
    }
    RgbaReader reader;
    reader.begun = TIFFRGBAImageBegin(&reader.state, tiff, 1, reason) != 0;
    if (!reader.begun) {
        *error = reason[0] != '\0' ? std::string("TIFF of this kind is not read (") + reason + ")"
                                   : TiffFailure(messages, "data");
        return false;
    }
    UseOwnConversions(l, image->metadata.iccProfile, &reader);
    // The rows as stored: the reader flips none when asked for the
    // orientation the file has.
    reader.state.req_orientation = reader.state.orientation;
    AllocateImage(static_cast<int32_t>(l.width), static_cast<int32_t>(l.height), reader.state.alpha ? 4 : 3, image);
    std::vector<uint32_t> raster(static_cast<size_t>(l.width) * l.height);
    if (!TIFFRGBAImageGet(&reader.state, raster.data(), l.width, l.height)) {
        *error = TiffFailure(messages, "data");
        return false;
    }
    SplitRaster(raster, associated, image);
    return true;
}

// --- pages

// Where a page sits, from XPosition and YPosition in its resolution unit,
// as ImageMagick places it; 0,0 when it does not say.
void ReadPlacement(TIFF *tiff, const Resolution &resolution, FramePlacement *placement) {
    float x = 0, y = 0, xResolution = 0, yResolution = 0;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution) != 1 ||
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution) != 1 || resolution.unit == ResolutionUnit::None)
        return;
    const auto pixels = [](float position, float density) {
        const double value = static_cast<double>(position) * density;
        return value > 0 && value < 1e9 ? static_cast<int32_t>(value + 0.5) : 0;
    };
    if (TIFFGetField(tiff, TIFFTAG_XPOSITION, &x) == 1) placement->left = pixels(x, xResolution);
    if (TIFFGetField(tiff, TIFFTAG_YPOSITION, &y) == 1) placement->top = pixels(y, yResolution);
}

// Whether the page libtiff has current is read, and fits after
// `pixelsSoFar` pixels of earlier pages, from its tags alone.
bool CheckPage(TIFF *tiff, uint64_t fileSize, int64_t pixelsSoFar, Layout *layout, std::string *error) {
    const Layout l = ReadLayout(tiff);
    *layout = l;
    if (!CheckCompression(l.compression, error) || !CheckSamples(tiff, l, error)) return false;
    const uint64_t dataBytes = PixelDataBytes(tiff, fileSize);
    if (IsFax(l.compression))
        return AcceptDimensionsInMemory(kTiffFormat, l.width, l.height, error) &&
               AcceptFaxRows(l, dataBytes, error) && FrameFitsInMemory(pixelsSoFar, l.width, l.height, error);
    return AcceptDimensions(kTiffFormat, l.width, l.height, static_cast<size_t>(dataBytes), error) &&
           AcceptStripData(l, dataBytes, error) && FrameFitsInMemory(pixelsSoFar, l.width, l.height, error);
}

bool ReadPage(TIFF *tiff, ByteSource &file, const Layout &l, const TiffMessages &messages, Image *page,
              std::string *error) {
    ReadTiffMetadata(tiff, file, &page->metadata);
    ReadPlacement(tiff, page->metadata.resolution, &page->placement);
    return ReadPixels(tiff, file, l, messages, page, error);
}

// "page 3: ..." for a page after the first, so that the line says which.
bool OnPage(size_t index, bool read, std::string *error) {
    if (!read && index > 0) *error = "page " + std::to_string(index + 1) + ": " + *error;
    return read;
}

// The next page made current; false at the end of the chain or, with the
// reason in *error, when the next directory is unreadable. libtiff refuses
// a directory it has read before, so a chain that loops ends in an error.
bool NextPage(TIFF *tiff, TiffMessages *messages, size_t index, std::string *error) {
    if (TIFFLastDirectory(tiff)) return false;
    messages->firstError.clear();
    if (TIFFReadDirectory(tiff)) return true;
    *error = TiffFailure(*messages, ("page " + std::to_string(index + 2)).c_str());
    return false;
}

// Every page's layout, checked before any is decoded, so that a file whose
// pages are not all read, or together too large, fails at once.
bool CheckPages(TIFF *tiff, uint64_t fileSize, TiffMessages *messages, std::vector<Layout> *layouts,
                std::string *error) {
    int64_t pixels = 0;
    for (size_t index = 0;; ++index) {
        Layout l;
        if (!OnPage(index, CheckPage(tiff, fileSize, pixels, &l, error), error)) return false;
        layouts->push_back(l);
        pixels += int64_t{l.width} * l.height;
        error->clear();
        if (!NextPage(tiff, messages, index, error)) return error->empty();
    }
}

}  // namespace

bool DecodeTiff(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    TiffMessages messages;
    BytesInMemory in(bytes);
    TiffSourceFile file;
    file.in = &in, file.messages = &messages;
    TiffHandle tiff = OpenTiffReading(&file);
    if (!tiff) {
        *error = TiffFailure(messages, "header");
        return false;
    }
    std::vector<Layout> layouts;
    if (!CheckPages(tiff.get(), bytes.size(), &messages, &layouts, error)) return false;
    *image = Image();
    image->laterFrames.resize(layouts.size() - 1);
    for (size_t index = 0; index < layouts.size(); ++index) {
        Image *page = index == 0 ? image : &image->laterFrames[index - 1];
        messages.firstError.clear();
        // Back to the first page, then along the chain the check has walked.
        if (!(index == 0 ? TIFFSetDirectory(tiff.get(), 0) : TIFFReadDirectory(tiff.get()))) {
            *error = TiffFailure(messages, ("page " + std::to_string(index + 1)).c_str());
            return false;
        }
        if (!OnPage(index, ReadPage(tiff.get(), in, layouts[index], messages, page, error), error)) return false;
    }
    return true;
}

namespace {

// --- the file being written

TiffPageToWrite PageToWrite(const Image &page, size_t index, size_t pages) {
    TiffPageToWrite p;
    p.width = page.width, p.height = page.height, p.alpha = !page.alpha.empty();
    p.placement = page.placement;
    p.metadata = &page.metadata;
    p.index = static_cast<uint16_t>(index), p.pages = static_cast<uint16_t>(std::min<size_t>(pages, 65535));
    return p;
}

// Grey of 0 and 255 alone, without alpha.
bool AllBlackOrWhite(const Image &page) {
    if (!page.alpha.empty()) return false;
    const uint8_t *p = page.bgr.data();
    for (size_t i = 0, n = page.bgr.size(); i < n; i += 3)
        if ((p[i] != 0 && p[i] != 255) || p[i + 1] != p[i] || p[i + 2] != p[i]) return false;
    return true;
}

bool WriteRows(TIFF *tiff, const Image &image, bool bilevel, bool grey, const bool *writeFailed) {
    const size_t width = static_cast<size_t>(image.width);
    const bool alpha = !image.alpha.empty();
    TiffStripWriter strips(tiff, writeFailed);
    for (int32_t y = 0; y < image.height; ++y) {
        const size_t first = static_cast<size_t>(y) * width;
        if (bilevel) PackTiffBilevelRow(image.bgr.data() + first * 3, width, strips.NextRow());
        else PackTiffRow(image.bgr.data() + first * 3, alpha ? image.alpha.data() + first : nullptr, width, grey,
                         strips.NextRow());
        if (!strips.RowDone()) return false;
    }
    return strips.Finish();
}

bool WritePage(TIFF *tiff, TiffSinkFile *file, const Image &page, const EncodeSettings &settings, size_t index,
               size_t pages) {
    TiffPageToWrite p = PageToWrite(page, index, pages);
    p.bilevel = IsFaxPage(page) && AllBlackOrWhite(page);
    p.grey = WritesGrey(page, settings.metadata);
    return SetTiffPageTags(tiff, file, p, settings) &&
           WriteRows(tiff, page, TiffPageWrittenBilevel(p), p.grey, &file->failed) &&
           FinishTiffPage(tiff, file, p, settings);
}

// Room for every page's pixels as they are, more than LZW or Deflate
// makes of a photo: the bytes then grow without being copied over and
// over (some 55 ms of 90 for a 14.7-MP page under Wine), and only the
// memory written to is touched. Where that much is not to be had, they
// grow as they come.
void ReserveTiffBytes(const Image &image, std::vector<uint8_t> *out) {
    size_t pixelBytes = image.bgr.size() + image.alpha.size();
    for (const Image &page : image.laterFrames) pixelBytes += page.bgr.size() + page.alpha.size();
    try {
        out->reserve(pixelBytes + (size_t{1} << 20));
    } catch (const std::exception &) {  // bad_alloc, or length_error past the address space
    }
}

}  // namespace

std::vector<std::string> TiffEncodingNotes(const Image &image) {
    std::vector<std::string> notes;
    const size_t pages = image.frameCount();
    for (size_t index = 0; index < pages; ++index) {
        const Image &page = index == 0 ? image : image.laterFrames[index - 1];
        if (!IsFaxPage(page)) continue;
        const std::string which = pages > 1 ? "page " + std::to_string(index + 1) + " was fax" : "fax page";
        if (!AllBlackOrWhite(page))
            notes.push_back(which + " written as LZW: the filter made it grey or colour, which fax cannot hold");
    }
    return notes;
}

bool EncodeTiff(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    TiffMessages messages;
    out->clear();
    ReserveTiffBytes(image, out);
    BytesToMemory sink(out);
    BytesInMemory soFar(*out);
    TiffSinkFile file;
    file.out = &sink, file.messages = &messages, file.writtenSoFar = &soFar;
    TiffHandle tiff = OpenTiffWriting(&file);
    bool written = tiff != nullptr;
    const size_t pages = image.frameCount();
    for (size_t index = 0; written && index < pages; ++index)
        written = WritePage(tiff.get(), &file, index == 0 ? image : image.laterFrames[index - 1], settings, index,
                            pages);
    tiff.reset();
    // In memory, the sink fails only for want of it.
    if (!written || file.failed) {
        *error = "cannot encode TIFF (" +
                 (file.failed ? std::string("out of memory")
                              : messages.firstError.empty() ? std::string("libtiff failed") : messages.firstError) +
                 ")";
        out->clear();
        return false;
    }
    return true;
}
