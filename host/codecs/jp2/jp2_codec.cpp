// JPEG 2000 through OpenJPEG, on the file in memory (its own stream with
// callbacks over the bytes, no temporary file). Read: a JP2 file or a bare
// codestream of 1 to 4 components (grey, grey and alpha, RGB, RGB and
// alpha), 1 to 16 bits each, signed or not, brought to 8 bits by the
// nearest level; the ICC profile of the colour box (colr); whether
// the codestream's wavelet was the reversible (lossless) one.
// Written: a JP2 file, lossless (reversible 5/3) from a lossless input,
// lossy (irreversible 9/7) at a PSNR target from --quality or a lossy
// input's own quality; grey as one component where the output is grey,
// alpha as a component of its own; the ICC profile in the colour box.
// OpenJPEG's messages never reach the console: its first error becomes
// the reason a file is refused.
#include <string.h>

#include <algorithm>
#include <memory>

#include <openjpeg.h>

#include "host/codecs/jp2/jp2_coding.h"
#include "host/codecs/jp2/jp2_format.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/sample_levels.h"
#include "host/codecs/shared/image_memory.h"

namespace {

struct CodecDeleter {
    void operator()(opj_codec_t *codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t *image) const { opj_image_destroy(image); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using OpjImage = std::unique_ptr<opj_image_t, ImageDeleter>;

// OpenJPEG's first error of a call; its warnings and information are
// dropped.
void KeepFirstError(const char *message, void *data) {
    std::string *first = static_cast<std::string *>(data);
    if (!first->empty()) return;
    *first = message;
    while (!first->empty() && (first->back() == '\n' || first->back() == ' ')) first->pop_back();
}
void Quiet(const char *, void *) {}

void InstallHandlers(opj_codec_t *codec, std::string *firstError) {
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, KeepFirstError, firstError);
}

// --- the stream over bytes in memory

struct ReadState {
    const uint8_t *data;
    size_t size;
    size_t at;
};

OPJ_SIZE_T ReadBytes(void *buffer, OPJ_SIZE_T count, void *user) {
    ReadState *in = static_cast<ReadState *>(user);
    if (in->at >= in->size) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, in->size - in->at);
    memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return n;
}
OPJ_OFF_T SkipRead(OPJ_OFF_T count, void *user) {
    ReadState *in = static_cast<ReadState *>(user);
    if (count < 0) {
        const size_t back = std::min<size_t>(static_cast<size_t>(-count), in->at);
        in->at -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const size_t n = std::min<size_t>(static_cast<uint64_t>(count), in->size - std::min(in->at, in->size));
    in->at += n;
    return static_cast<OPJ_OFF_T>(n);
}
OPJ_BOOL SeekRead(OPJ_OFF_T to, void *user) {
    ReadState *in = static_cast<ReadState *>(user);
    if (to < 0 || static_cast<uint64_t>(to) > in->size) return OPJ_FALSE;
    in->at = static_cast<size_t>(to);
    return OPJ_TRUE;
}

struct WriteState {
    std::vector<uint8_t> *out;
    size_t at;
};

OPJ_SIZE_T WriteBytes(void *buffer, OPJ_SIZE_T count, void *user) {
    WriteState *w = static_cast<WriteState *>(user);
    if (w->out->size() < w->at + count) w->out->resize(w->at + count);
    memcpy(w->out->data() + w->at, buffer, count);
    w->at += count;
    return count;
}
OPJ_OFF_T SkipWrite(OPJ_OFF_T count, void *user) {
    WriteState *w = static_cast<WriteState *>(user);
    if (count < 0 && static_cast<uint64_t>(-count) > w->at) return -1;
    w->at = static_cast<size_t>(static_cast<OPJ_OFF_T>(w->at) + count);
    return count;
}
OPJ_BOOL SeekWrite(OPJ_OFF_T to, void *user) {
    WriteState *w = static_cast<WriteState *>(user);
    if (to < 0) return OPJ_FALSE;
    w->at = static_cast<size_t>(to);
    return OPJ_TRUE;
}

// --- the size a header claims, before OpenJPEG allocates for it

uint32_t Big32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool IsCodestream(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0x4F && bytes[2] == 0xFF && bytes[3] == 0x51;
}

// Where the codestream starts: 0 for a bare one, else the contents of the
// JP2 file's top-level "jp2c" box; SIZE_MAX when there is none.
size_t CodestreamStart(const std::vector<uint8_t> &bytes) {
    if (IsCodestream(bytes)) return 0;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t length = Big32(&bytes[at]);
        size_t header = 8;
        if (length == 1) {
            if (at + 16 > bytes.size()) break;
            length = (uint64_t{Big32(&bytes[at + 8])} << 32) | Big32(&bytes[at + 12]);
            header = 16;
        }
        if (memcmp(&bytes[at + 4], "jp2c", 4) == 0) return at + header;
        if (length == 0 || length < header || length > bytes.size() - at) break;
        at += static_cast<size_t>(length);
    }
    return SIZE_MAX;
}

// The boxes in bytes[from, to): each one's type, and where its contents
// start and end, to `take`, until it returns true or a box is cut short.
template <typename Take>
void EachBox(const std::vector<uint8_t> &bytes, size_t from, size_t to, Take take) {
    size_t at = from;
    while (at < to && to - at >= 8) {
        uint64_t length = Big32(&bytes[at]);
        size_t header = 8;
        if (length == 1) {
            if (to - at < 16) return;
            length = (uint64_t{Big32(&bytes[at + 8])} << 32) | Big32(&bytes[at + 12]);
            header = 16;
        }
        if (length == 0) length = to - at;  // to the end
        if (length < header || length > to - at) return;
        if (take(&bytes[at + 4], at + header, at + static_cast<size_t>(length))) return;
        at += static_cast<size_t>(length);
    }
}

// The number of columns of the JP2 header's palette (pclr), 0 where there
// is none: OpenJPEG makes a component of the image's size for each.
unsigned PaletteColumns(const std::vector<uint8_t> &bytes) {
    unsigned columns = 0;
    EachBox(bytes, 0, bytes.size(), [&](const uint8_t *type, size_t start, size_t end) {
        if (memcmp(type, "jp2c", 4) == 0) return true;
        if (memcmp(type, "jp2h", 4) != 0) return false;
        EachBox(bytes, start, end, [&](const uint8_t *inner, size_t from, size_t to) {
            if (memcmp(inner, "pclr", 4) != 0 || to - from < 3) return false;
            columns = bytes[from + 2];
            return true;
        });
        return true;
    });
    return columns;
}

// OpenJPEG keeps a record of every precinct and every code-block of a
// tile (a few hundred bytes each), whether its packets hold anything or
// not: an 85-byte codestream of 1024 x 1024 in precincts of one pixel
// costs it 600 MB. So the records a coding style (COD or COC, of the main
// header or of any tile-part's) makes, over the whole image and every
// component, are counted before OpenJPEG is given the file. Sensible
// codings have far fewer: 2^28 pixels in code-blocks of 16 x 16 make
// 1.4 million.
constexpr uint64_t kMostPrecinctsAndCodeBlocks = uint64_t{1} << 21;

uint64_t Ceil(uint64_t n, unsigned log2) { return (n + (uint64_t{1} << log2) - 1) >> log2; }

// The precincts and code-blocks of one component of width x height in the
// coding style at `sp` (SPcod or SPcoc: levels, code-block width and
// height, style, transform, then the precinct sizes where `precincts`),
// counted with one more in each direction for a grid not aligned with the
// image; 0 where the bytes do not hold the style (OpenJPEG refuses it).
uint64_t Records(const uint8_t *sp, size_t bytes, bool precincts, uint64_t width, uint64_t height) {
    if (bytes < 5) return 0;
    const unsigned levels = sp[0], cbw = (sp[1] & 15) + 2u, cbh = (sp[2] & 15) + 2u;
    if (levels > 32 || (precincts && bytes < 5 + levels + 1)) return 0;
    uint64_t total = 0;
    for (unsigned r = 0; r <= levels; ++r) {
        const uint64_t w = Ceil(width, levels - r), h = Ceil(height, levels - r);
        const unsigned ppx = precincts ? sp[5 + r] & 15 : 15, ppy = precincts ? sp[5 + r] >> 4 : 15;
        total += (Ceil(w, ppx) + 1) * (Ceil(h, ppy) + 1);
        // Each band's code-blocks, no larger than the band's share of a
        // precinct: the whole of it at the lowest resolution, half of it
        // in each direction in the three bands above.
        const unsigned bandX = r == 0 || ppx == 0 ? ppx : ppx - 1, bandY = r == 0 || ppy == 0 ? ppy : ppy - 1;
        const uint64_t bw = r == 0 ? w : Ceil(w, 1), bh = r == 0 ? h : Ceil(h, 1);
        total += (r == 0 ? 1 : 3) * (Ceil(bw, std::min(cbw, bandX)) + 1) * (Ceil(bh, std::min(cbh, bandY)) + 1);
    }
    return total;
}

// The most records a coding style in the codestream at `start` makes,
// over `components` components of width x height.
uint64_t MostRecords(const std::vector<uint8_t> &bytes, size_t start, uint64_t width, uint64_t height,
                     int components) {
    uint64_t most = 0;
    // A header's marker segments from `at` up to the marker that ends it
    // (SOT for the main header, SOD for a tile-part's): where that marker
    // is, or SIZE_MAX where the header is cut short.
    const auto header = [&](size_t at, unsigned end) {
        while (at + 4 <= bytes.size()) {
            const unsigned marker = (bytes[at] << 8) | bytes[at + 1];
            if (marker == end) return at;
            const size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
            if (length < 2 || length > bytes.size() - at - 2) break;
            const uint8_t *segment = &bytes[at + 4];
            const size_t n = length - 2;
            if (marker == 0xFF52 && n >= 5) {  // COD: Scod, SGcod (4 bytes), SPcod
                most = std::max(most, Records(segment + 5, n - 5, segment[0] & 1, width, height));
            } else if (marker == 0xFF53) {  // COC: Ccoc (1 or 2 bytes), Scoc, SPcoc
                const size_t c = components < 257 ? 1 : 2;
                if (n > c) most = std::max(most, Records(segment + c + 1, n - c - 1, segment[c] & 1, width, height));
            }
            at += 2 + length;
        }
        return SIZE_MAX;
    };
    // The main header, after SOC; then each tile-part's, SOT to SOD, the
    // next where its Psot says (0: the last, to the end).
    size_t at = header(start + 2, 0xFF90);
    while (at != SIZE_MAX && at + 12 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] == 0x90) {
        const uint64_t psot = Big32(&bytes[at + 6]);
        if (header(at + 12, 0xFF93) == SIZE_MAX || psot < 14 || psot > bytes.size() - at) break;
        at += static_cast<size_t>(psot);
    }
    return most * static_cast<uint64_t>(components);
}

// The image size, component count and tile count of the codestream's SIZ
// marker segment against the limits: OpenJPEG allocates each tile's
// parameters as it reads the header, and each component's samples as
// 32-bit values, so a small file claiming a vast image, thousands of
// components or millions of tiles is refused here first.
bool AcceptHeader(const std::vector<uint8_t> &bytes, std::string *error) {
    const size_t start = CodestreamStart(bytes);
    constexpr size_t kSizBytes = 4 + 38;  // SOC, SIZ marker and length, fixed fields
    if (start == SIZE_MAX || start > bytes.size() || bytes.size() - start < kSizBytes) {
        *error = "truncated JPEG 2000 data (no codestream header)";
        return false;
    }
    const uint8_t *siz = &bytes[start];
    if (siz[0] != 0xFF || siz[1] != 0x4F || siz[2] != 0xFF || siz[3] != 0x51) {
        *error = "corrupt JPEG 2000 data (no codestream header)";
        return false;
    }
    const int64_t xsiz = Big32(siz + 8), ysiz = Big32(siz + 12), x0 = Big32(siz + 16), y0 = Big32(siz + 20);
    const int64_t tileWidth = Big32(siz + 24), tileHeight = Big32(siz + 28);
    const int64_t tileX0 = Big32(siz + 32), tileY0 = Big32(siz + 36);
    const int components = (siz[40] << 8) | siz[41];
    if (xsiz <= x0 || ysiz <= y0 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0) {
        *error = "corrupt JPEG 2000 data (image or tile size)";
        return false;
    }
    // A palette's columns are the components of the image decoded, made
    // beside the one component that indexes them.
    const unsigned columns = IsCodestream(bytes) ? 0 : PaletteColumns(bytes);
    const int made = columns != 0 ? static_cast<int>(columns) : components;
    if (components < 1 || components > 4 || made > 4) {
        const int shown = components < 1 || components > 4 ? components : made;
        *error = "JPEG 2000 of " + std::to_string(shown) + " components is not read (1 to 4 are)";
        return false;
    }
    const int64_t width = xsiz - x0, height = ysiz - y0;
    if (!AcceptDimensions(kJp2Format, width, height, bytes.size(), error)) return false;
    const int held = std::max(components, made);
    if (width * height * held > kMaxPixels) {
        *error = "header claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
                 std::to_string(held) + " components, more than filterhost holds in memory";
        return false;
    }
    const uint64_t records = MostRecords(bytes, start, static_cast<uint64_t>(width), static_cast<uint64_t>(height), components);
    if (records > kMostPrecinctsAndCodeBlocks) {
        *error = "JPEG 2000 of " + std::to_string(records) + " precincts and code-blocks is not read (at most " +
                 std::to_string(kMostPrecinctsAndCodeBlocks) + ")";
        return false;
    }
    // Every tile has at least one tile-part: its SOT marker segment and SOD.
    const int64_t tiles = ((xsiz - tileX0 + tileWidth - 1) / tileWidth) * ((ysiz - tileY0 + tileHeight - 1) / tileHeight);
    constexpr int64_t kTilePartBytes = 14;
    if (tiles > static_cast<int64_t>(bytes.size() / kTilePartBytes) + 1) {
        *error = "header claims " + std::to_string(tiles) + " tiles, more than the " + std::to_string(bytes.size()) +
                 " bytes hold (truncated or corrupt JPEG 2000)";
        return false;
    }
    return true;
}

bool Refused(const std::string &reason, const char *fallback, std::string *error) {
    *error = reason.empty() ? fallback : "corrupt JPEG 2000 data (" + reason + ")";
    return false;
}

// Whether every component's wavelet is the reversible 5/3.
bool Reversible(opj_codec_t *codec) {
    opj_codestream_info_v2_t *info = opj_get_cstr_info(codec);
    if (info == nullptr) return true;
    bool reversible = true;
    if (info->m_default_tile_info.tccp_info != nullptr)
        for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c)
            reversible = reversible && info->m_default_tile_info.tccp_info[c].qmfbid == 1;
    opj_destroy_cstr_info(&info);
    return reversible;
}

// One component's sample at `i`, as an 8-bit level.
uint8_t Level(const opj_image_comp_t &comp, size_t i) {
    int64_t v = comp.data[i];
    if (comp.sgnd) v += int64_t{1} << (comp.prec - 1);
    const int64_t max = (int64_t{1} << comp.prec) - 1;
    v = std::clamp<int64_t>(v, 0, max);
    return NearestLevelDeep(static_cast<uint32_t>(v), comp.prec);
}

bool CopyPixels(const opj_image_t &decoded, Image *image, std::string *error) {
    const OPJ_UINT32 count = decoded.numcomps;
    const uint32_t width = decoded.x1 - decoded.x0, height = decoded.y1 - decoded.y0;
    for (OPJ_UINT32 c = 0; c < count; ++c) {
        const opj_image_comp_t &comp = decoded.comps[c];
        if (comp.data == nullptr || comp.dx != 1 || comp.dy != 1 || comp.w != width || comp.h != height) {
            *error = "JPEG 2000 of subsampled components is not read";
            return false;
        }
        if (comp.prec < 1 || comp.prec > 16) {
            *error = "JPEG 2000 of " + std::to_string(comp.prec) + "-bit samples is not read (1 to 16 bits are)";
            return false;
        }
    }
    if (decoded.color_space == OPJ_CLRSPC_SYCC || decoded.color_space == OPJ_CLRSPC_EYCC ||
        decoded.color_space == OPJ_CLRSPC_CMYK) {
        *error = "JPEG 2000 in YCC or CMYK is not read";
        return false;
    }
    const bool grey = count <= 2;
    const bool alpha = count == 2 || count == 4;
    AllocateImage(static_cast<int32_t>(width), static_cast<int32_t>(height), alpha ? 4 : 3, image,
                  PixelFill::Unfilled);
    const size_t pixels = static_cast<size_t>(width) * height;
    const opj_image_comp_t &r = decoded.comps[0];
    const opj_image_comp_t &g = decoded.comps[grey ? 0 : 1];
    const opj_image_comp_t &b = decoded.comps[grey ? 0 : 2];
    uint8_t *bgr = image->bgr.data();
    for (size_t i = 0; i < pixels; ++i, bgr += 3) {
        bgr[0] = Level(b, i);
        bgr[1] = Level(g, i);
        bgr[2] = Level(r, i);
    }
    if (alpha) {
        const opj_image_comp_t &a = decoded.comps[count - 1];
        for (size_t i = 0; i < pixels; ++i) image->alpha[i] = Level(a, i);
    }
    return true;
}

}  // namespace

bool DecodeJpeg2000(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    if (!AcceptHeader(bytes, error)) return false;
    ReadState in = {bytes.data(), bytes.size(), 0};
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    Codec codec(opj_create_decompress(IsCodestream(bytes) ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!stream || !codec) {
        *error = "out of memory";
        return false;
    }
    opj_stream_set_user_data(stream.get(), &in, nullptr);
    opj_stream_set_user_data_length(stream.get(), bytes.size());
    opj_stream_set_read_function(stream.get(), ReadBytes);
    opj_stream_set_skip_function(stream.get(), SkipRead);
    opj_stream_set_seek_function(stream.get(), SeekRead);
    std::string firstError;
    InstallHandlers(codec.get(), &firstError);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t *header = nullptr;
    if (!opj_setup_decoder(codec.get(), &parameters) || !opj_read_header(stream.get(), codec.get(), &header))
        return Refused(firstError, "corrupt JPEG 2000 data", error);
    OpjImage decoded(header);
    if (!opj_decode(codec.get(), stream.get(), decoded.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return Refused(firstError, "truncated or corrupt JPEG 2000 data", error);
    *image = Image();
    if (!CopyPixels(*decoded, image, error)) return false;
    if (decoded->icc_profile_buf != nullptr && decoded->icc_profile_len > 0)
        image->metadata.iccProfile.assign(decoded->icc_profile_buf, decoded->icc_profile_buf + decoded->icc_profile_len);
    auto coding = std::make_shared<Jp2Coding>();
    coding->lossy = !Reversible(codec.get());
    image->metadata.coding = coding;
    return true;
}

namespace {

// --quality 1 to 100 as the PSNR the lossy coding aims at, 30 to 55 dB:
// quality 72 is libvips' jp2ksave default of 48 dB (ImageMagick's and
// vips' OpenJPEG writers both set a PSNR target, cp_fixed_quality).
double PsnrOfQuality(int quality) { return 30.0 + (std::clamp(quality, 1, 100) - 1) * 25.0 / 99.0; }

// The quality to write at, or 0 for lossless: lossless where asked for;
// the quality asked for; else a lossy input's own; else lossless, as the
// input was.
int LossyQualityOf(const Image &image, const EncodeSettings &settings) {
    if (settings.lossless) return 0;
    if (settings.quality > 0) return std::min(settings.quality, 100);
    return image.metadata.coding != nullptr ? image.metadata.coding->LossyQuality() : 0;
}

// OpenJPEG 2.5.0 writes a colour box of the enumerated sRGB or grey space
// only (given a profile, it writes the method without it): the box is put
// back here with the profile, and the header box's length with it.
bool PutProfile(const std::vector<uint8_t> &icc, std::vector<uint8_t> *file) {
    std::vector<uint8_t> &f = *file;
    size_t at = 0;
    while (at + 8 <= f.size()) {
        const uint32_t length = Big32(&f[at]);
        if (length < 8 || length > f.size() - at) return false;
        if (memcmp(&f[at + 4], "jp2h", 4) == 0) {
            size_t inner = at + 8;
            while (inner + 8 <= at + length) {
                const uint32_t boxLength = Big32(&f[inner]);
                if (boxLength < 8 || boxLength > at + length - inner) return false;
                if (memcmp(&f[inner + 4], "colr", 4) == 0) {
                    const uint32_t newLength = static_cast<uint32_t>(8 + 3 + icc.size());
                    std::vector<uint8_t> box = {uint8_t(newLength >> 24), uint8_t(newLength >> 16),
                                                uint8_t(newLength >> 8), uint8_t(newLength), 'c', 'o', 'l', 'r',
                                                2, 0, 0};  // method 2: a restricted ICC profile
                    box.insert(box.end(), icc.begin(), icc.end());
                    f.erase(f.begin() + inner, f.begin() + inner + boxLength);
                    f.insert(f.begin() + inner, box.begin(), box.end());
                    const uint32_t header = length - boxLength + newLength;
                    f[at] = uint8_t(header >> 24), f[at + 1] = uint8_t(header >> 16);
                    f[at + 2] = uint8_t(header >> 8), f[at + 3] = uint8_t(header);
                    return true;
                }
                inner += boxLength;
            }
            return false;
        }
        at += length;
    }
    return false;
}

}  // namespace

bool EncodeJp2(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const bool grey = WritesGrey(image, settings.metadata);
    const bool alpha = !image.alpha.empty();
    const int colours = grey ? 1 : 3;
    const int count = colours + (alpha ? 1 : 0);
    const uint32_t width = static_cast<uint32_t>(image.width), height = static_cast<uint32_t>(image.height);
    opj_image_cmptparm_t parts[4];
    memset(parts, 0, sizeof parts);
    for (int c = 0; c < count; ++c) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = width;
        parts[c].h = height;
        parts[c].prec = 8;
    }
    OpjImage raw(opj_image_create(static_cast<OPJ_UINT32>(count), parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!raw) {
        *error = "out of memory";
        return false;
    }
    raw->x0 = raw->y0 = 0;
    raw->x1 = width;
    raw->y1 = height;
    const size_t pixels = static_cast<size_t>(width) * height;
    const uint8_t *bgr = image.bgr.data();
    for (size_t i = 0; i < pixels; ++i, bgr += 3) {
        if (grey) {
            raw->comps[0].data[i] = bgr[1];
        } else {
            raw->comps[0].data[i] = bgr[2];
            raw->comps[1].data[i] = bgr[1];
            raw->comps[2].data[i] = bgr[0];
        }
    }
    if (alpha) {
        raw->comps[colours].alpha = 1;
        for (size_t i = 0; i < pixels; ++i) raw->comps[colours].data[i] = image.alpha[i];
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    const int quality = LossyQualityOf(image, settings);
    parameters.tcp_numlayers = 1;
    if (quality > 0) {
        parameters.irreversible = 1;
        parameters.tcp_distoratio[0] = static_cast<float>(PsnrOfQuality(quality));
        parameters.cp_fixed_quality = 1;
    } else {
        parameters.tcp_rates[0] = 0;  // every bit: lossless
        parameters.cp_disto_alloc = 1;
    }
    parameters.tcp_mct = colours == 3 ? 1 : 0;
    // As many resolutions as the smaller side allows, at most OpenJPEG's 6.
    while (parameters.numresolution > 1 && (1u << (parameters.numresolution - 1)) > std::min(width, height))
        --parameters.numresolution;

    Codec codec(opj_create_compress(OPJ_CODEC_JP2));
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!codec || !stream) {
        *error = "out of memory";
        return false;
    }
    std::string firstError;
    InstallHandlers(codec.get(), &firstError);
    out->clear();
    WriteState w = {out, 0};
    opj_stream_set_user_data(stream.get(), &w, nullptr);
    opj_stream_set_write_function(stream.get(), WriteBytes);
    opj_stream_set_skip_function(stream.get(), SkipWrite);
    opj_stream_set_seek_function(stream.get(), SeekWrite);
    if (!opj_setup_encoder(codec.get(), &parameters, raw.get()) ||
        !opj_start_compress(codec.get(), raw.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get())) {
        *error = "JPEG 2000 encoding failed" + (firstError.empty() ? std::string() : " (" + firstError + ")");
        return false;
    }
    const MetadataFit fit = FitMetadata(image.metadata, grey, settings.metadata);
    if (fit.Keeps(kPlaceIccProfile) && !PutProfile(image.metadata.iccProfile, out)) {
        *error = "JPEG 2000 encoding failed (no colour box for the ICC profile)";
        return false;
    }
    return true;
}
