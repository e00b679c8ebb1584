// Netpbm, read here: P1 to P6 (plain and raw PBM, PGM and PPM) and P7
// (PAM of the tuple types BLACKANDWHITE, GRAYSCALE and RGB, each with or
// without _ALPHA), maxval 1 to 65535 brought to 8 bits by the nearest
// level. A file may hold several images one after another: the later ones
// are pages of their own size, as TIFF's are.
#include <cstring>

#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/sample_levels.h"
#include "host/codecs/netpbm/netpbm_format.h"
#include "host/codecs/shared/image_memory.h"

namespace {

struct Header {
    int kind = 0;  // the magic number's digit, 1 to 7
    const ImageFormatRow *row = nullptr;
    int64_t width = 0, height = 0;
    uint32_t maxval = 1;
    int depth = 1;  // samples a pixel
    bool alpha = false;
    bool bits = false;   // P1, P4: 1 is black
    bool plain = false;  // P1, P2, P3: decimal text
    size_t raster = 0;   // where the pixels start
};

const ImageFormatRow &RowOf(int kind) {
    switch (kind) {
        case 1: case 4: return kPbmFormat;
        case 2: case 5: return kPgmFormat;
        case 3: case 6: return kPpmFormat;
        default: return kPamFormat;
    }
}

bool Space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

class Text {
public:
    Text(const std::vector<uint8_t> &bytes, size_t at) : b_(bytes), at_(at) {}
    size_t at() const { return at_; }
    bool end() const { return at_ >= b_.size(); }
    uint8_t peek() const { return b_[at_]; }

    // Whitespace and comments ('#' to the end of the line).
    void SkipSpace() {
        while (!end()) {
            if (Space(peek())) {
                ++at_;
            } else if (peek() == '#') {
                while (!end() && peek() != '\n' && peek() != '\r') ++at_;
            } else {
                break;
            }
        }
    }
    // A decimal number after any space, of at most 10 digits (no value in
    // these files is ever near that), or false.
    bool Number(uint64_t *value) {
        SkipSpace();
        if (end() || !Digit(peek())) return false;
        uint64_t v = 0;
        int digits = 0;
        while (!end() && Digit(peek())) {
            if (++digits > 10) return false;
            v = v * 10 + (peek() - '0');
            ++at_;
        }
        *value = v;
        return true;
    }
    // A word of a PAM header line: the characters up to the next space.
    std::string Word() {
        while (!end() && (peek() == ' ' || peek() == '\t')) ++at_;
        std::string w;
        while (!end() && !Space(peek())) w += static_cast<char>(b_[at_++]);
        return w;
    }
    std::string RestOfLine() {
        while (!end() && (peek() == ' ' || peek() == '\t')) ++at_;
        std::string w;
        while (!end() && peek() != '\n') w += static_cast<char>(b_[at_++]);
        while (!w.empty() && Space(static_cast<uint8_t>(w.back()))) w.pop_back();
        return w;
    }
    void NextLine() {
        while (!end() && peek() != '\n') ++at_;
        if (!end()) ++at_;
    }
    void Skip(size_t n) { at_ += n; }

private:
    const std::vector<uint8_t> &b_;
    size_t at_;
};

bool Corrupt(const Header &h, std::string *error, const std::string &why) {
    *error = std::string("corrupt ") + h.row->name + " header (" + why + ")";
    return false;
}

bool Truncated(const Header &h, std::string *error) {
    *error = std::string("truncated ") + h.row->name + " data";
    return false;
}

// PAM's header: lines of a keyword and its value up to ENDHDR.
bool ReadPamHeader(Text &in, Header *h, std::string *error) {
    uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    std::string tupleType;
    in.NextLine();
    for (;;) {
        if (in.end()) return Truncated(*h, error);
        const std::string key = in.Word();
        if (key.empty() || key[0] == '#') {
            in.NextLine();
            continue;
        }
        if (key == "ENDHDR") {
            in.NextLine();
            break;
        }
        if (key == "TUPLTYPE") {
            const std::string more = in.RestOfLine();
            tupleType += (tupleType.empty() ? "" : " ") + more;
            in.NextLine();
            continue;
        }
        uint64_t *value = key == "WIDTH" ? &width : key == "HEIGHT" ? &height : key == "DEPTH" ? &depth
                        : key == "MAXVAL" ? &maxval : nullptr;
        if (value == nullptr) return Corrupt(*h, error, "unknown line " + key.substr(0, 16));
        if (!in.Number(value)) return Corrupt(*h, error, key + " without a number");
        (key == "WIDTH" ? haveWidth : key == "HEIGHT" ? haveHeight : key == "DEPTH" ? haveDepth : haveMaxval) = true;
        in.NextLine();
    }
    if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval)
        return Corrupt(*h, error, "WIDTH, HEIGHT, DEPTH or MAXVAL missing");
    h->width = static_cast<int64_t>(width);
    h->height = static_cast<int64_t>(height);
    if (maxval == 0 || maxval > 65535) return Corrupt(*h, error, "maxval " + std::to_string(maxval));
    h->maxval = static_cast<uint32_t>(maxval);
    // With no tuple type, the depth says it as ImageMagick takes it.
    struct Type {
        const char *name;
        int depth;
        bool alpha;
    } const types[] = {{"BLACKANDWHITE", 1, false}, {"BLACKANDWHITE_ALPHA", 2, true}, {"GRAYSCALE", 1, false},
                       {"GRAYSCALE_ALPHA", 2, true}, {"RGB", 3, false},           {"RGB_ALPHA", 4, true}};
    const Type *type = nullptr;
    for (const Type &t : types)
        if (tupleType.empty() ? static_cast<uint64_t>(t.depth) == depth && std::strncmp(t.name, "BLACK", 5) != 0
                              : tupleType == t.name)
            type = &t;
    if (type == nullptr)
        return tupleType.empty() ? Corrupt(*h, error, "depth " + std::to_string(depth))
                                 : Corrupt(*h, error, "tuple type " + tupleType.substr(0, 24) + " is not read");
    if (depth != static_cast<uint64_t>(type->depth))
        return Corrupt(*h, error, "depth " + std::to_string(depth) + " for " + type->name);
    h->depth = type->depth;
    h->alpha = type->alpha;
    h->raster = in.at();
    return true;
}

bool ReadHeader(const std::vector<uint8_t> &bytes, size_t at, Header *h, std::string *error) {
    Text in(bytes, at);
    h->kind = bytes[at + 1] - '0';
    h->row = &RowOf(h->kind);
    if (h->kind == 7) {
        if (!ReadPamHeader(in, h, error)) return false;
    } else {
        in.Skip(2);
        uint64_t width = 0, height = 0, maxval = 1;
        if (!in.Number(&width) || !in.Number(&height)) return in.end() ? Truncated(*h, error)
                                                                       : Corrupt(*h, error, "no width or height");
        h->bits = h->kind == 1 || h->kind == 4;
        if (!h->bits && !in.Number(&maxval)) return in.end() ? Truncated(*h, error) : Corrupt(*h, error, "no maxval");
        if (maxval == 0 || maxval > 65535) return Corrupt(*h, error, "maxval " + std::to_string(maxval));
        h->width = static_cast<int64_t>(width);
        h->height = static_cast<int64_t>(height);
        h->maxval = static_cast<uint32_t>(maxval);
        h->depth = h->kind == 3 || h->kind == 6 ? 3 : 1;
        h->plain = h->kind <= 3;
        // One whitespace character ends the header of a raw file.
        if (in.end() || !Space(in.peek())) return in.end() ? Truncated(*h, error) : Corrupt(*h, error, "no space before the pixels");
        in.Skip(1);
        h->raster = in.at();
    }
    if (h->width == 0 || h->height == 0) return Corrupt(*h, error, "no pixels");
    return true;
}

// The samples of a raw file's row, one or two bytes each, or of a plain
// one's text, all as values up to maxval; false past maxval or the end.
class Samples {
public:
    Samples(const std::vector<uint8_t> &bytes, const Header &h) : b_(bytes), h_(h), in_(bytes, h.raster), at_(h.raster) {}

    // The pixel values of one row, width x depth of them.
    bool Row(uint32_t *values, std::string *error) {
        const size_t n = static_cast<size_t>(h_.width) * h_.depth;
        if (h_.kind == 4) {
            const size_t rowBytes = (static_cast<size_t>(h_.width) + 7) / 8;
            if (b_.size() - at_ < rowBytes) return Truncated(h_, error);
            for (size_t x = 0; x < n; ++x) values[x] = (b_[at_ + x / 8] >> (7 - x % 8)) & 1;
            at_ += rowBytes;
        } else if (h_.kind == 1) {
            for (size_t x = 0; x < n; ++x) {
                in_.SkipSpace();
                if (in_.end()) return Truncated(h_, error);
                const uint8_t c = in_.peek();
                if (c != '0' && c != '1') return Corrupt(h_, error, "PBM pixel not 0 or 1");
                values[x] = c - '0';
                in_.Skip(1);
            }
        } else if (h_.plain) {
            for (size_t x = 0; x < n; ++x) {
                uint64_t v = 0;
                if (!in_.Number(&v)) return in_.end() ? Truncated(h_, error) : Corrupt(h_, error, "not a number in the pixels");
                if (v > h_.maxval) return Corrupt(h_, error, "sample above maxval");
                values[x] = static_cast<uint32_t>(v);
            }
        } else {
            const size_t wide = h_.maxval > 255 ? 2 : 1;
            if (b_.size() - at_ < n * wide) return Truncated(h_, error);
            const uint8_t *p = b_.data() + at_;
            for (size_t x = 0; x < n; ++x) {
                const uint32_t v = wide == 2 ? (p[2 * x] << 8) | p[2 * x + 1] : p[x];
                if (v > h_.maxval) return Corrupt(h_, error, "sample above maxval");
                values[x] = v;
            }
            at_ += n * wide;
        }
        return true;
    }
    // Where the image's bytes end.
    size_t end() const { return h_.plain ? in_.at() : at_; }

private:
    const std::vector<uint8_t> &b_;
    const Header &h_;
    Text in_;
    size_t at_;
};

// Bytes the pixels of a raw file take, to refuse a cut file before its
// memory is allocated; 0 for a plain one (its size is bounded by the row's
// pixels a byte).
uint64_t RasterBytes(const Header &h) {
    if (h.plain) return 0;
    if (h.kind == 4) return (static_cast<uint64_t>(h.width) + 7) / 8 * static_cast<uint64_t>(h.height);
    return static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) * h.depth * (h.maxval > 255 ? 2 : 1);
}

bool DecodeOne(const std::vector<uint8_t> &bytes, size_t at, int64_t pixelsSoFar, Image *image, size_t *end,
               std::string *error) {
    Header h;
    if (!ReadHeader(bytes, at, &h, error)) return false;
    if (!AcceptDimensions(*h.row, h.width, h.height, bytes.size() - at, error)) return false;
    if (!FrameFitsInMemory(pixelsSoFar, h.width, h.height, error)) return false;
    if (bytes.size() - h.raster < RasterBytes(h)) return Truncated(h, error);
    const bool grey = h.depth <= 2;
    AllocateImage(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), (grey ? 1 : 3) + (h.alpha ? 1 : 0),
                  image, PixelFill::Unfilled);
    // Every value's level, once: maxval + 1 of them at most.
    std::vector<uint8_t> level(h.maxval + 1);
    for (uint32_t v = 0; v <= h.maxval; ++v) level[v] = NearestLevelOfMax(v, h.maxval);
    if (h.bits) level = {255, 0};  // PBM: 1 is black (PAM's BLACKANDWHITE is not)
    const size_t width = static_cast<size_t>(h.width);
    std::vector<uint32_t> values(width * h.depth);
    Samples samples(bytes, h);
    for (size_t y = 0; y < static_cast<size_t>(h.height); ++y) {
        if (!samples.Row(values.data(), error)) return false;
        uint8_t *bgr = image->bgr.data() + y * width * 3;
        uint8_t *alpha = h.alpha ? image->alpha.data() + y * width : nullptr;
        const uint32_t *v = values.data();
        for (size_t x = 0; x < width; ++x, v += h.depth) {
            if (grey) {
                bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = level[v[0]];
            } else {
                bgr[3 * x] = level[v[2]];
                bgr[3 * x + 1] = level[v[1]];
                bgr[3 * x + 2] = level[v[0]];
            }
            if (alpha != nullptr) alpha[x] = level[v[h.depth - 1]];
        }
    }
    *end = samples.end();
    return true;
}

bool Magic(const std::vector<uint8_t> &bytes, size_t at) {
    return bytes.size() - at >= 2 && bytes[at] == 'P' && bytes[at + 1] >= '1' && bytes[at + 1] <= '7';
}

}  // namespace

bool DecodeNetpbm(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    if (!Magic(bytes, 0)) {
        *error = "not a Netpbm file";
        return false;
    }
    *image = Image();
    size_t end = 0;
    if (!DecodeOne(bytes, 0, 0, image, &end, error)) return false;
    int64_t pixels = int64_t{image->width} * image->height;
    // Another image follows when its magic number does, after any space;
    // anything else after the first is left alone.
    for (;;) {
        while (end < bytes.size() && Space(bytes[end])) ++end;
        if (end >= bytes.size() || !Magic(bytes, end)) break;
        Image page;
        if (!DecodeOne(bytes, end, pixels, &page, &end, error)) return false;
        pixels += int64_t{page.width} * page.height;
        image->laterFrames.push_back(std::move(page));
    }
    if (!image->laterFrames.empty()) image->animation.canvasWidth = image->animation.canvasHeight = 0;
    return true;
}
