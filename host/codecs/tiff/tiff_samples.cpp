#include "host/codecs/tiff/tiff_samples.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "host/codecs/metadata/cmyk_conversion.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/sample_levels.h"
#include "host/codecs/tiff/tiff_lab.h"
#include "host/codecs/tiff/tiff_session.h"
#include "host/codecs/shared/image_memory.h"

namespace {

bool IsFax(uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

bool IsLab(uint16_t photometric) { return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB; }

struct Kind : TiffSampleLayout {
    int colours = 1;
    bool alpha = false, associated = false;
    // SMinSampleValue and SMaxSampleValue, for signed and float samples.
    bool ranged = false;
    double least = 0, most = 1;
};

int ColoursOf(uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB: return 3;
        case PHOTOMETRIC_SEPARATED: return 4;
        default: return 1;
    }
}

Kind ReadKind(TIFF *tiff) {
    Kind k;
    static_cast<TiffSampleLayout &>(k) = ReadTiffSampleLayout(tiff);
    k.colours = ColoursOf(k.photometric);
    // Any extra sample is alpha, associated only where the file says so,
    // as ImageMagick reads them; RGB of four samples without the tag too.
    k.alpha = k.samples > k.colours && (k.extraCount > 0 || (k.photometric == PHOTOMETRIC_RGB && k.samples == 4));
    k.associated = k.alpha && k.firstExtra == EXTRASAMPLE_ASSOCALPHA;
    double least = 0, most = 0;
    if (k.format != SAMPLEFORMAT_UINT && TIFFGetField(tiff, TIFFTAG_SMINSAMPLEVALUE, &least) == 1 &&
        TIFFGetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, &most) == 1 && most > least && isfinite(most - least))
        k.ranged = true, k.least = least, k.most = most;
    return k;
}

bool PlainDepth(uint16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// The kinds read here: those libtiff's RGBA reader does not read (other
// depths, signed and float samples, CMYK of other than 8 bits, L*a*b*,
// samples under 8 bits beside others: colour, alpha, planes), reads
// otherwise than the rule (deep colour with associated alpha, which it
// narrows before the colour is divided), or reads into a raster four
// bytes a pixel, which a fax page of a few bytes may make vast. YCbCr and the rest stay with it.
bool ReadHere(const Kind &k) {
    if (k.samples < k.colours) return false;
    switch (k.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE: break;
        case PHOTOMETRIC_SEPARATED:
            if (k.inkSet != INKSET_CMYK) return false;
            break;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB: return true;
        default: return false;
    }
    return IsFax(k.compression) || k.format != SAMPLEFORMAT_UINT || !PlainDepth(k.bits) ||
           (k.photometric == PHOTOMETRIC_SEPARATED && k.bits != 8) || (k.photometric == PHOTOMETRIC_PALETTE && k.bits > 8) ||
           (k.bits < 8 && k.samples > 1) || (k.associated && k.bits > 8);
}

// What is not read among them, in one line; empty for what is.
std::string NotRead(const Kind &k) {
    const std::string bits = std::to_string(k.bits) + "-bit";
    switch (k.format) {
        case SAMPLEFORMAT_UINT:
        case SAMPLEFORMAT_VOID:
            if (k.bits > 32) return "TIFF with " + bits + " samples is not read";
            break;
        case SAMPLEFORMAT_INT:
            if (k.bits > 32) return bits + " signed-integer TIFF is not read";
            break;
        case SAMPLEFORMAT_IEEEFP:
            if (k.bits != 16 && k.bits != 24 && k.bits != 32 && k.bits != 64) return bits + " float TIFF is not read";
            break;
        default: return "complex-valued TIFF is not read";
    }
    if (IsLab(k.photometric) && ((k.bits != 8 && k.bits != 16) || k.format == SAMPLEFORMAT_IEEEFP))
        return bits + " LAB TIFF is not read";
    if (k.photometric == PHOTOMETRIC_PALETTE && (k.bits > 16 || k.format != SAMPLEFORMAT_UINT))
        return bits + " palette TIFF is not read";
    return "";
}

// --- one sample, as stored

// libtiff hands 16-, 24-, 32- and 64-bit samples over in the machine's
// (little-endian) order; samples of other depths are packed from the most
// significant bit, in either byte order.
uint64_t StoredSample(const uint8_t *row, size_t index, unsigned bits) {
    switch (bits) {
        case 8: return row[index];
        case 16: {
            uint16_t v;
            memcpy(&v, row + index * 2, 2);
            return v;
        }
        case 24: {
            const uint8_t *p = row + index * 3;
            return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        }
        case 32: {
            uint32_t v;
            memcpy(&v, row + index * 4, 4);
            return v;
        }
        case 64: {
            uint64_t v;
            memcpy(&v, row + index * 8, 8);
            return v;
        }
        default: break;
    }
    uint64_t v = 0;
    size_t bit = index * bits;
    for (unsigned left = bits; left > 0;) {
        const unsigned within = bit % 8, take = std::min(left, 8 - within);
        const unsigned byte = row[bit / 8];
        v = v << take | ((byte >> (8 - within - take)) & ((1u << take) - 1));
        bit += take, left -= take;
    }
    return v;
}

double HalfFloat(uint32_t h) {
    const int exponent = (h >> 10) & 31;
    const double mantissa = h & 1023;
    const double magnitude = exponent == 0    ? ldexp(mantissa, -24)
                             : exponent == 31 ? (mantissa == 0 ? INFINITY : NAN)
                                              : ldexp(1024 + mantissa, exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// Adobe's 24-bit float: a sign, 7 bits of exponent biased by 63, 16 of
// mantissa.
double Float24(uint32_t f) {
    const int exponent = (f >> 16) & 127;
    const double mantissa = f & 0xFFFF;
    const double magnitude = exponent == 0     ? ldexp(mantissa, -78)
                             : exponent == 127 ? (mantissa == 0 ? INFINITY : NAN)
                                               : ldexp(65536 + mantissa, exponent - 79);
    return (f & 0x800000) ? -magnitude : magnitude;
}

double FloatSample(uint64_t raw, unsigned bits) {
    switch (bits) {
        case 16: return HalfFloat(static_cast<uint32_t>(raw));
        case 24: return Float24(static_cast<uint32_t>(raw));
        case 32: {
            float f;
            const uint32_t v = static_cast<uint32_t>(raw);
            memcpy(&f, &v, 4);
            return f;
        }
        default: {
            double d;
            memcpy(&d, &raw, 8);
            return d;
        }
    }
}

int64_t SignedSample(uint64_t raw, unsigned bits) {
    const uint64_t sign = uint64_t{1} << (bits - 1);
    return static_cast<int64_t>((raw ^ sign) - sign);
}

// --- one sample, widened for the narrowing

// A sample as an unsigned value of `bits` bits, from which sample_levels.h
// takes the nearest 8-bit level: unsigned samples as they are; signed ones
// counted from their type's minimum; floats, and signed samples of a file
// that gives SMinSampleValue and SMaxSampleValue, as the fraction of 0.0
// to 1.0 (or of that range) they are, clamped, at 16 bits. The nearest of
// 65535 levels is the nearest of 255 there too (65535 = 255 x 257, and no
// value rounds across a half level of 255), so a float comes out as
// round(255 x clamped value).
struct Wide {
    uint32_t value;
    unsigned bits;
};

uint32_t Clamped16(double fraction) {
    if (!(fraction > 0)) return 0;  // NaN too
    if (fraction >= 1) return 65535;
    return static_cast<uint32_t>(fraction * 65535 + 0.5);
}

Wide Widen(const Kind &k, uint64_t raw) {
    const unsigned bits = k.bits;
    if (k.format == SAMPLEFORMAT_IEEEFP) {
        const double v = FloatSample(raw, bits);
        return {Clamped16(k.ranged ? (v - k.least) / (k.most - k.least) : v), 16};
    }
    if (k.format == SAMPLEFORMAT_INT) {
        if (k.ranged) return {Clamped16((SignedSample(raw, bits) - k.least) / (k.most - k.least)), 16};
        return {static_cast<uint32_t>(raw ^ (uint64_t{1} << (bits - 1))), bits};
    }
    return {static_cast<uint32_t>(raw), bits};
}

uint8_t Level(Wide w) {
    return w.bits <= 16 ? NearestLevelDeep(w.value, w.bits) : NearestLevel(w.value, w.bits);
}

uint32_t MaxOf(unsigned bits) { return static_cast<uint32_t>((uint64_t{1} << bits) - 1); }

// At 16 bits, for Little CMS.
uint16_t To16(Wide w) {
    if (w.bits == 16) return static_cast<uint16_t>(w.value);
    return static_cast<uint16_t>((uint64_t{w.value} * 65535 * 2 + MaxOf(w.bits)) / (2 * uint64_t{MaxOf(w.bits)}));
}

// Associated colour divided by its alpha at the sample's own depth, then
// narrowed; no alpha is black, or white for colour where there is none.
uint8_t UnassociatedLevel(Wide colour, Wide alpha) {
    if (alpha.value == 0) return colour.value == 0 ? 0 : 255;
    const double max = MaxOf(colour.bits);
    const double divided = std::min(max, floor(colour.value * max / alpha.value + 0.5));
    return Level({static_cast<uint32_t>(divided), colour.bits});
}

// --- the decoded strips or tiles of a band of rows

// For each plane, the tiles across the band (a strip is one tile the width
// of the image), each as libtiff decodes it.
class Bands {
public:
    bool Open(TIFF *tiff, const Kind &k, std::string *error) {
        tiff_ = tiff;
        planes_ = k.planar == PLANARCONFIG_SEPARATE ? k.samples : 1;
        samplesInPlane_ = k.planar == PLANARCONFIG_SEPARATE ? 1 : k.samples;
        height_ = k.height;
        tiled_ = TIFFIsTiled(tiff) != 0;
        if (tiled_) {
            TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &bandRows_);
        } else {
            tileWidth_ = k.width;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &bandRows_);
            bandRows_ = std::min(bandRows_, k.height);
        }
        if (tileWidth_ == 0 || bandRows_ == 0) return Refuse("corrupt TIFF header (no tile or strip size)", error);
        across_ = (k.width + tileWidth_ - 1) / tileWidth_;
        rowBytes_ = (uint64_t{tileWidth_} * samplesInPlane_ * k.bits + 7) / 8;
        const uint64_t tileBytes = rowBytes_ * bandRows_;
        // libtiff allocates no more for one strip or tile than this either.
        const uint64_t tiles = uint64_t{across_} * planes_;
        if (tileBytes > (uint64_t{1} << 28) || tiles > (uint64_t{1} << 16) || tileBytes * tiles > (uint64_t{1} << 30))
            return Refuse("TIFF strips or tiles too large to decode", error);
        tiles_.assign(size_t{across_} * planes_, std::vector<uint8_t>(static_cast<size_t>(tileBytes)));
        return true;
    }

    // The band holding `row` decoded, if it is not already.
    bool Hold(uint32_t row) {
        const uint32_t band = row / bandRows_;
        if (band == heldBand_) return true;
        heldBand_ = UINT32_MAX;
        const uint32_t rows = std::min(bandRows_, height_ - band * bandRows_);
        const tmsize_t needed = static_cast<tmsize_t>(rowBytes_ * rows);
        for (uint16_t plane = 0; plane < planes_; ++plane) {
            for (uint32_t column = 0; column < across_; ++column) {
                std::vector<uint8_t> &tile = tiles_[size_t{plane} * across_ + column];
                const tmsize_t size = static_cast<tmsize_t>(tile.size());
                tmsize_t got;
                if (tiled_) {
                    const ttile_t index = TIFFComputeTile(tiff_, column * tileWidth_, band * bandRows_, 0, plane);
                    got = TIFFReadEncodedTile(tiff_, index, tile.data(), size);
                    if (got == size) got = needed;  // a tile is whole even at the bottom edge
                } else {
                    const tstrip_t index = TIFFComputeStrip(tiff_, band * bandRows_, plane);
                    got = TIFFReadEncodedStrip(tiff_, index, tile.data(), size);
                }
                if (got < needed) return false;
            }
        }
        heldBand_ = band;
        return true;
    }

    // The stored row `row` of `plane` in the tile `column`.
    const uint8_t *Row(uint16_t plane, uint32_t column, uint32_t row) const {
        return tiles_[size_t{plane} * across_ + column].data() + size_t{row % bandRows_} * rowBytes_;
    }

    uint32_t tileWidth() const { return tileWidth_; }
    uint16_t samplesInPlane() const { return samplesInPlane_; }
    bool separate() const { return planes_ > 1; }

private:
    static bool Refuse(const char *why, std::string *error) {
        *error = why;
        return false;
    }

    TIFF *tiff_ = nullptr;
    uint16_t planes_ = 1, samplesInPlane_ = 1;
    bool tiled_ = false;
    uint32_t height_ = 0, tileWidth_ = 0, bandRows_ = 0, across_ = 0, heldBand_ = UINT32_MAX;
    uint64_t rowBytes_ = 0;
    std::vector<std::vector<uint8_t>> tiles_;
};

// The raw value of sample `s` of pixel `x` of the held row.
uint64_t SampleAt(const Bands &bands, const Kind &k, uint32_t row, uint32_t x, uint16_t s) {
    const uint32_t column = x / bands.tileWidth(), within = x % bands.tileWidth();
    if (bands.separate()) return StoredSample(bands.Row(s, column, row), within, k.bits);
    return StoredSample(bands.Row(0, column, row), size_t{within} * k.samples + s, k.bits);
}

// --- a row's pixels

// The colour map's entries as 8-bit levels: 16-bit entries narrowed, an
// old map whose entries are all below 256 taken as 8-bit, as libtiff
// takes it.
bool ReadColourMap(TIFF *tiff, const Kind &k, std::vector<uint8_t> *map) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue) return false;
    const size_t entries = size_t{1} << k.bits;
    bool wide = false;
    for (size_t i = 0; i < entries; ++i) wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    map->resize(entries * 3);
    for (size_t i = 0; i < entries; ++i) {
        const uint16_t bgr[3] = {blue[i], green[i], red[i]};
        for (int c = 0; c < 3; ++c)
            (*map)[i * 3 + c] = wide ? NearestLevel16(bgr[c]) : static_cast<uint8_t>(bgr[c]);
    }
    return true;
}

class PageReader {
public:
    PageReader(TIFF *tiff, const Kind &k) : tiff_(tiff), k_(k) {}

    bool Prepare(const std::vector<uint8_t> &profile, std::string *error) {
        if (!bands_.Open(tiff_, k_, error)) return false;
        if (k_.photometric == PHOTOMETRIC_PALETTE && !ReadColourMap(tiff_, k_, &map_)) {
            *error = "corrupt TIFF header (palette without a colour map)";
            return false;
        }
        if (k_.photometric == PHOTOMETRIC_SEPARATED) {
            cmyk_.Prepare(profile, false, k_.bits != 8 || k_.format != SAMPLEFORMAT_UINT);
            inks_.resize(size_t{k_.width} * 4);
            inks16_.resize(size_t{k_.width} * 4);
        }
        if (IsLab(k_.photometric)) {
            lab_.resize(size_t{k_.width} * 3);
            // D65 where the file gives no WhitePoint, as ImageMagick writes
            // and reads L*a*b*.
            float *white = nullptr;
            double x = 0.3127, y = 0.3290;
            if (TIFFGetField(tiff_, TIFFTAG_WHITEPOINT, &white) == 1 && white != nullptr && white[0] > 0 &&
                white[1] > 0 && white[0] + white[1] < 1)
                x = white[0], y = white[1];
            if (!labToBgr_.Prepare(x, y)) {
                *error = "cannot convert L*a*b* (Little CMS failed)";
                return false;
            }
        }
        return true;
    }

    bool ReadRow(uint32_t y, uint8_t *bgr, uint8_t *alpha) {
        if (!bands_.Hold(y)) return false;
        if (alpha != nullptr)
            for (uint32_t x = 0; x < k_.width; ++x) alpha[x] = Level(Sample(y, x, static_cast<uint16_t>(k_.colours)));
        switch (k_.photometric) {
            case PHOTOMETRIC_SEPARATED: Cmyk(y, bgr); break;
            case PHOTOMETRIC_CIELAB:
            case PHOTOMETRIC_ICCLAB: Lab(y, bgr); break;
            case PHOTOMETRIC_PALETTE: Palette(y, bgr); break;
            default:
                if (k_.bits == 1 && k_.samples == 1) Bilevel(y, bgr);
                else Colour(y, bgr);
                break;
        }
        return true;
    }

private:
    Wide Sample(uint32_t y, uint32_t x, uint16_t s) const { return Widen(k_, SampleAt(bands_, k_, y, x, s)); }

    uint8_t ColourLevel(uint32_t y, uint32_t x, uint16_t s) const {
        const Wide colour = Sample(y, x, s);
        return k_.associated ? UnassociatedLevel(colour, Sample(y, x, static_cast<uint16_t>(k_.colours)))
                             : Level(colour);
    }

    void Colour(uint32_t y, uint8_t *bgr) const {
        const bool grey = k_.colours == 1;
        const uint8_t flip = k_.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
        for (uint32_t x = 0; x < k_.width; ++x, bgr += 3) {
            if (grey) {
                bgr[0] = bgr[1] = bgr[2] = static_cast<uint8_t>(ColourLevel(y, x, 0) ^ flip);
            } else {
                bgr[2] = ColourLevel(y, x, 0);
                bgr[1] = ColourLevel(y, x, 1);
                bgr[0] = ColourLevel(y, x, 2);
            }
        }
    }

    // Bilevel rows, which fax pages of a few kilobytes make hundreds of
    // megapixels long: eight pixels a byte from a table, without the
    // general fetch.
    void Bilevel(uint32_t y, uint8_t *bgr) const {
        struct Eights {
            uint8_t bgr[256][24];
        };
        static const Eights eights = [] {
            Eights e;
            for (int byte = 0; byte < 256; ++byte)
                for (int i = 0; i < 24; ++i) e.bgr[byte][i] = (byte >> (7 - i / 3) & 1) ? 255 : 0;
            return e;
        }();
        const uint8_t flip = k_.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
        const uint32_t across = bands_.tileWidth();
        for (uint32_t x0 = 0, column = 0; x0 < k_.width; x0 += across, ++column) {
            const uint8_t *row = bands_.Row(0, column, y);
            const uint32_t n = std::min(across, k_.width - x0), whole = n / 8;
            for (uint32_t b = 0; b < whole; ++b, bgr += 24) memcpy(bgr, eights.bgr[row[b] ^ flip], 24);
            if (n % 8 != 0) {
                memcpy(bgr, eights.bgr[row[whole] ^ flip], (n % 8) * 3);
                bgr += (n % 8) * 3;
            }
        }
    }

    void Palette(uint32_t y, uint8_t *bgr) const {
        for (uint32_t x = 0; x < k_.width; ++x, bgr += 3)
            memcpy(bgr, &map_[static_cast<size_t>(SampleAt(bands_, k_, y, x, 0)) * 3], 3);
    }

    void Cmyk(uint32_t y, uint8_t *bgr) {
        const bool deep = k_.bits != 8 || k_.format != SAMPLEFORMAT_UINT;
        for (uint32_t x = 0; x < k_.width; ++x)
            for (uint16_t s = 0; s < 4; ++s) {
                const Wide ink = Sample(y, x, s);
                if (deep) inks16_[size_t{x} * 4 + s] = To16(ink);
                else inks_[size_t{x} * 4 + s] = static_cast<uint8_t>(ink.value);
            }
        if (deep) cmyk_.ConvertRow16(inks16_.data(), bgr, static_cast<int>(k_.width));
        else cmyk_.ConvertRow(inks_.data(), bgr, static_cast<int>(k_.width));
    }

    // L* over its unsigned range to 0-100; a* and b* signed in CIELAB and
    // offset by half their range in ICCLAB, a 16-bit one in 256ths.
    void Lab(uint32_t y, uint8_t *bgr) {
        const bool wide = k_.bits == 16;
        const double top = wide ? 65535.0 : 255.0, unit = wide ? 256.0 : 1.0;
        for (uint32_t x = 0; x < k_.width; ++x) {
            double *lab = &lab_[size_t{x} * 3];
            lab[0] = SampleAt(bands_, k_, y, x, 0) * 100.0 / top;
            for (uint16_t s = 1; s < 3; ++s) {
                const uint64_t raw = SampleAt(bands_, k_, y, x, s);
                lab[s] = (k_.photometric == PHOTOMETRIC_CIELAB ? static_cast<double>(SignedSample(raw, k_.bits))
                                                               : raw - (top + 1) / 2) /
                         unit;
            }
        }
        labToBgr_.ConvertRow(lab_.data(), bgr, static_cast<int>(k_.width));
    }

    TIFF *tiff_;
    const Kind k_;
    Bands bands_;
    std::vector<uint8_t> map_, inks_;
    std::vector<uint16_t> inks16_;
    std::vector<double> lab_;
    CmykToBgr cmyk_;
    LabToBgr labToBgr_;
};

}  // namespace

std::string TiffSamplesNotRead(TIFF *tiff) {
    const Kind k = ReadKind(tiff);
    return ReadHere(k) ? NotRead(k) : std::string();
}

TiffRowsRead ReadTiffSamples(TIFF *tiff, const std::vector<uint8_t> &profile, Image *image, std::string *error) {
    const Kind k = ReadKind(tiff);
    if (!ReadHere(k)) return TiffRowsRead::NotHandled;
    *error = NotRead(k);
    if (!error->empty()) return TiffRowsRead::Failed;
    PageReader reader(tiff, k);
    if (!reader.Prepare(profile, error)) return TiffRowsRead::Failed;
    AllocateImage(static_cast<int32_t>(k.width), static_cast<int32_t>(k.height), k.alpha ? 4 : 3, image);
    const size_t width = k.width;
    for (uint32_t y = 0; y < k.height; ++y) {
        uint8_t *alpha = k.alpha ? image->alpha.data() + y * width : nullptr;
        if (!reader.ReadRow(y, image->bgr.data() + y * width * 3, alpha)) return TiffRowsRead::Failed;
    }
    return TiffRowsRead::Done;
}
