// TGA, read here: true colour (15, 16, 24, 32 bits), colour-mapped and grey,
// plain or run-length encoded, with rows and columns in the order the
// header's origin bits declare.
#include <algorithm>

#include "host/codecs/byte_reader.h"
#include "host/codecs/format_table.h"
#include "host/codecs/image_limits.h"

namespace {

// Decodes a whole TGA held in memory into an Image, in one forward pass. DecodeTga reads the
// header, checks it, steps over the image id, reads the colour map and then sends the pixels
// through ReadPlain or ReadRunLengths. Both number the pixels in file order and hand them to a
// PixelSink, which works out the place and colour of each. One ByteReader position is shared by
// these steps, so each must consume exactly its own bytes. Failures return false with the reason
// in *error.
enum ImageType : uint8_t { kMapped = 1, kTrueColour = 2, kGrey = 3, kRunLength = 8 };


struct Header {
    uint8_t idLength, mapType, type;
    uint16_t mapFirst, mapLength;
    uint8_t mapDepth;
    uint16_t width, height;
    uint8_t depth, descriptor;
};

// The defaults are opaque black: formats without alpha keep 255, and a mapped pixel with an empty
// map stays as this.
struct Pixel {
    uint8_t blue = 0, green = 0, red = 0, alpha = 255;
};

bool Corrupt(std::string *error, const std::string &why) {
    *error = "corrupt TGA header (" + why + ")";
    return false;
}

bool Truncated(std::string *error) {
    *error = "truncated TGA data";
    return false;
}

// 15 and 16-bit colours are five bits a channel, widened by scaling
// (v * 255 / 31, rounded) as ImageMagick does; the top bit is alpha.
uint8_t FiveBits(unsigned v) { return static_cast<uint8_t>((v * 255 + 15) / 31); }

// A true-colour or colour-map value of `depth` bits from `p`.
Pixel ColourValue(const uint8_t *p, int depth) {
    Pixel c;
    if (depth == 15 || depth == 16) {
        // Low byte first. Bytes 00 FC give 0xFC00: red 31 widens to 255, green and blue are 0, and
        // the set top bit makes alpha 255.
        const unsigned v = p[0] | (p[1] << 8);
        c.red = FiveBits((v >> 10) & 31);
        c.green = FiveBits((v >> 5) & 31);
        c.blue = FiveBits(v & 31);
        c.alpha = (v & 0x8000) ? 255 : 0;
        return c;
    }
    c.blue = p[0];
    c.green = p[1];
    c.red = p[2];
    if (depth == 32) c.alpha = p[3];
    return c;
}

bool CheckHeader(const Header &h, std::string *error) {
    // Clearing the run-length bit leaves the kind of pixel: type 10 becomes 2, true colour.
    const int base = h.type & ~kRunLength;
    if (h.type == 0) return Corrupt(error, "no image data");
    if (h.type == 32 || h.type == 33) {
        *error = "TGA with Huffman compression is not read";
        return false;
    }
    if (base != kMapped && base != kTrueColour && base != kGrey)
        return Corrupt(error, "image type " + std::to_string(h.type));
    const bool colourDepth = h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
    if (base == kTrueColour && !colourDepth) return Corrupt(error, std::to_string(h.depth) + "-bit colour");
    if (base == kGrey && h.depth != 8 && h.depth != 16) return Corrupt(error, std::to_string(h.depth) + "-bit grey");
    if (base == kMapped) {
        if (h.mapType != 1) return Corrupt(error, "colour-mapped without a colour map");
        if (h.depth != 8 && h.depth != 16) return Corrupt(error, std::to_string(h.depth) + "-bit colour index");
        // Checked for mapped images only; a map carried by another type is skipped without being
        // decoded.
        if (h.mapDepth != 15 && h.mapDepth != 16 && h.mapDepth != 24 && h.mapDepth != 32)
            return Corrupt(error, std::to_string(h.mapDepth) + "-bit colour map");
    }
    return true;
}

// The reads follow the file's field order and consume 18 bytes. Nothing is checked here; the
// caller asks overrun() once afterwards.
Header ReadHeader(ByteReader &in) {
    Header h;
    h.idLength = in.U8();
    h.mapType = in.U8();
    h.type = in.U8();
    h.mapFirst = in.U16();
    h.mapLength = in.U16();
    h.mapDepth = in.U8();
    in.U16();  // x origin, for display only
    in.U16();  // y origin
    h.width = in.U16();
    h.height = in.U16();
    h.depth = in.U8();
    h.descriptor = in.U8();
    return h;
}

// Turns the file's pixels, in file order, into the image's rows.
class PixelSink {
public:
    // Keeps references to the header and map, so both must outlive the sink, and the image must be
    // allocated before the first Put.
    PixelSink(const Header &h, const std::vector<Pixel> &map, Image *image)
        : h_(h), map_(map), image_(image), base_(h.type & ~kRunLength),
          topDown_(h.descriptor & 0x20), rightToLeft_(h.descriptor & 0x10) {}

    // Widened before multiplying, as 65535 x 65535 overflows an int.
    size_t total() const { return static_cast<size_t>(h_.width) * h_.height; }

    // In a 4 x 3 image, pixel 1 is row 0, column 1. Without origin bits it lands at y 2, x 1, so
    // `at` is 9; with 0x20 set, y is 0 and `at` is 1.
    void Put(size_t i, const uint8_t *p) {
        const size_t row = i / h_.width, column = i % h_.width;
        const size_t y = topDown_ ? row : h_.height - 1 - row;
        const size_t x = rightToLeft_ ? h_.width - 1 - column : column;
        const size_t at = y * h_.width + x;
        Pixel c;
        if (base_ == kGrey) {
            c.blue = c.green = c.red = p[0];
            if (h_.depth == 16) c.alpha = p[1];
        } else if (base_ == kMapped) {
            // The map's first entry answers to index mapFirst. With mapFirst 16 and four entries,
            // index 18 takes entry 2, while 20 is outside and takes entry 0.
            const unsigned index = h_.depth == 16 ? p[0] | (p[1] << 8) : p[0];
            // An index outside the map takes its first entry.
            const unsigned entry = index >= h_.mapFirst && index - h_.mapFirst < map_.size() ? index - h_.mapFirst : 0;
            if (!map_.empty()) c = map_[entry];
        } else {
            c = ColourValue(p, h_.depth);
        }
        uint8_t *out = image_->bgr.data() + at * 3;
        out[0] = c.blue;
        out[1] = c.green;
        out[2] = c.red;
        if (!image_->alpha.empty()) image_->alpha[at] = c.alpha;
    }

private:
    const Header &h_;
    const std::vector<Pixel> &map_;
    Image *image_;
    int base_;
    bool topDown_, rightToLeft_;
};

bool ReadPlain(ByteReader &in, size_t pixelBytes, PixelSink &sink, std::string *error) {
    const uint8_t *p = in.Take(sink.total() * pixelBytes);
    if (p == nullptr) return Truncated(error);
    for (size_t i = 0, n = sink.total(); i < n; ++i) sink.Put(i, p + i * pixelBytes);
    return true;
}

// Packets of a repeated pixel or of literal pixels, up to 128 each; a
// packet may run on into the next row.
bool ReadRunLengths(ByteReader &in, size_t pixelBytes, PixelSink &sink, std::string *error) {
    const size_t total = sink.total();
    size_t i = 0;
    while (i < total) {
        const uint8_t packet = in.U8();
        // 0x85 announces six pixels. The count is cut to what the image still lacks, so Put never
        // gets an index past the last pixel.
        const size_t count = std::min<size_t>((packet & 0x7F) + 1, total - i);
        const bool run = packet & 0x80;
        const uint8_t *p = in.Take(run ? pixelBytes : count * pixelBytes);
        // overrun() also catches a file that ends where the packet byte should be. Pixels already
        // stored stay in the image.
        if (p == nullptr || in.overrun()) return Truncated(error);
        for (size_t k = 0; k < count; ++k, ++i) sink.Put(i, run ? p : p + k * pixelBytes);
    }
    return true;
}

}  // namespace

bool DecodeTga(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    ByteReader in(bytes);
    const Header h = ReadHeader(in);
    if (in.overrun()) return Truncated(error);
    if (!CheckHeader(h, error)) return false;
    if (!AcceptDimensions(ImageFormat::Tga, h.width, h.height, bytes.size(), error)) return false;
    // The id is unused, but taking it moves the reader on to the colour map.
    if (in.Take(h.idLength) == nullptr && h.idLength > 0) return Truncated(error);

    std::vector<Pixel> map;
    // A map may accompany any image type and must be consumed, or the pixels would be read from
    // the wrong place.
    if (h.mapType == 1) {
        const size_t entryBytes = (h.mapDepth + 7) / 8;
        const uint8_t *p = in.Take(size_t{h.mapLength} * entryBytes);
        if (p == nullptr && h.mapLength > 0) return Truncated(error);
        if ((h.type & ~kRunLength) == kMapped)
            for (size_t i = 0; i < h.mapLength; ++i) map.push_back(ColourValue(p + i * entryBytes, h.mapDepth));
    }
    const int base = h.type & ~kRunLength;
    const int valueDepth = base == kMapped ? h.mapDepth : h.depth;
    // A mapped image gets its alpha from the map's entries, so their depth counts, not the
    // index's. At 15 bits the top bit is ignored.
    const bool alpha = (h.descriptor & 0x0F) != 0 && (valueDepth == 16 || valueDepth == 32);
    const bool grey = base == kGrey;
    AllocateImage(h.width, h.height, (grey ? 1 : 3) + (alpha ? 1 : 0), image);
    // Rounded up to whole bytes: 15 bits take (15 + 7) / 8 = 2.
    const size_t pixelBytes = (h.depth + 7) / 8;
    PixelSink sink(h, map, image);
    return (h.type & kRunLength) ? ReadRunLengths(in, pixelBytes, sink, error)
                                 : ReadPlain(in, pixelBytes, sink, error);
}
