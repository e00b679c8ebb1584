// TGA, read here: true colour (15, 16, 24, 32 bits), colour-mapped and grey,
// plain or run-length encoded, with rows and columns in the order the
// header's origin bits declare. Plain files, and run-length ones stored top
// row first, also stream: each row is read from the file as it is asked for.
#include <algorithm>
#include <cstring>
#include <memory>

#include "host/codecs/shared/byte_reader.h"
#include "host/codecs/tga/tga_coding.h"
#include "host/codecs/tga/tga_format.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/shared/image_memory.h"

namespace {

enum ImageType : uint8_t { kMapped = 1, kTrueColour = 2, kGrey = 3, kRunLength = 8 };

constexpr size_t kHeaderBytes = 18;

struct Header {
    uint8_t idLength, mapType, type;
    uint16_t mapFirst, mapLength;
    uint8_t mapDepth;
    uint16_t width, height;
    uint8_t depth, descriptor;
};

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
        if (h.mapDepth != 15 && h.mapDepth != 16 && h.mapDepth != 24 && h.mapDepth != 32)
            return Corrupt(error, std::to_string(h.mapDepth) + "-bit colour map");
    }
    return true;
}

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

// One pixel as the file stores it, as the image holds it.
class PixelConverter {
public:
    PixelConverter(const Header &h, const std::vector<Pixel> &map) : h_(h), map_(map), base_(h.type & ~kRunLength) {}

    Pixel Convert(const uint8_t *p) const {
        Pixel c;
        if (base_ == kGrey) {
            c.blue = c.green = c.red = p[0];
            if (h_.depth == 16) c.alpha = p[1];
        } else if (base_ == kMapped) {
            const unsigned index = h_.depth == 16 ? p[0] | (p[1] << 8) : p[0];
            // An index outside the map takes its first entry.
            const unsigned entry = index >= h_.mapFirst && index - h_.mapFirst < map_.size() ? index - h_.mapFirst : 0;
            if (!map_.empty()) c = map_[entry];
        } else {
            c = ColourValue(p, h_.depth);
        }
        return c;
    }

private:
    const Header &h_;
    const std::vector<Pixel> &map_;
    int base_;
};

void Store(const Pixel &c, size_t at, uint8_t *bgr, uint8_t *alpha) {
    bgr[at * 3] = c.blue;
    bgr[at * 3 + 1] = c.green;
    bgr[at * 3 + 2] = c.red;
    if (alpha != nullptr) alpha[at] = c.alpha;
}

// Turns the file's pixels, in file order, into the image's rows.
class PixelSink {
public:
    PixelSink(const Header &h, const std::vector<Pixel> &map, Image *image)
        : h_(h), converter_(h, map), image_(image), topDown_(h.descriptor & 0x20), rightToLeft_(h.descriptor & 0x10) {}

    size_t total() const { return static_cast<size_t>(h_.width) * h_.height; }

    void Put(size_t i, const uint8_t *p) {
        const size_t row = i / h_.width, column = i % h_.width;
        const size_t y = topDown_ ? row : h_.height - 1 - row;
        const size_t x = rightToLeft_ ? h_.width - 1 - column : column;
        Store(converter_.Convert(p), y * h_.width + x, image_->bgr.data(),
              image_->alpha.empty() ? nullptr : image_->alpha.data());
    }

private:
    const Header &h_;
    PixelConverter converter_;
    Image *image_;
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
        const size_t count = std::min<size_t>((packet & 0x7F) + 1, total - i);
        const bool run = packet & 0x80;
        const uint8_t *p = in.Take(run ? pixelBytes : count * pixelBytes);
        if (p == nullptr || in.overrun()) return Truncated(error);
        for (size_t k = 0; k < count; ++k, ++i) sink.Put(i, run ? p : p + k * pixelBytes);
    }
    return true;
}

// What comes before the pixels: the header, the image id and the colour map.
struct Preamble {
    Header header;
    std::vector<Pixel> map;
    size_t bytes = 0;  // where the pixels start
    bool alpha = false, grey = false;
    size_t pixelBytes() const { return (header.depth + 7) / 8; }
};

// The preamble from the file's first bytes; `bytes` may hold more than it.
bool ReadPreamble(const std::vector<uint8_t> &bytes, uint64_t fileBytes, Preamble *p, std::string *error) {
    ByteReader in(bytes);
    const Header h = ReadHeader(in);
    if (in.overrun()) return Truncated(error);
    if (!CheckHeader(h, error)) return false;
    if (!AcceptStreamedDimensions(kTgaFormat, h.width, h.height, fileBytes, error)) return false;
    if (in.Take(h.idLength) == nullptr && h.idLength > 0) return Truncated(error);
    if (h.mapType == 1) {
        const size_t entryBytes = (h.mapDepth + 7) / 8;
        const uint8_t *m = in.Take(size_t{h.mapLength} * entryBytes);
        if (m == nullptr && h.mapLength > 0) return Truncated(error);
        if ((h.type & ~kRunLength) == kMapped)
            for (size_t i = 0; i < h.mapLength; ++i) p->map.push_back(ColourValue(m + i * entryBytes, h.mapDepth));
    }
    const int base = h.type & ~kRunLength;
    const int valueDepth = base == kMapped ? h.mapDepth : h.depth;
    p->header = h;
    p->bytes = in.position();
    p->alpha = (h.descriptor & 0x0F) != 0 && (valueDepth == 16 || valueDepth == 32);
    p->grey = base == kGrey;
    return true;
}

// The longest preamble a header can announce.
size_t PreambleBytes(const uint8_t *header) {
    const size_t mapLength = header[5] | (header[6] << 8);
    return kHeaderBytes + header[0] + (header[1] == 1 ? mapLength * ((header[7] + 7) / 8) : 0);
}

// Rows read from the file as they are asked for: each at its place for a
// plain file, one after the other through the packets of a run-length one.
class TgaRows : public RowDecoder {
public:
    TgaRows(ByteSource &in, Preamble preamble)
        : in_(in), p_(std::move(preamble)), converter_(p_.header, p_.map), position_(p_.bytes),
          topDown_(p_.header.descriptor & 0x20), rightToLeft_(p_.header.descriptor & 0x10),
          fileRow_(static_cast<size_t>(p_.header.width) * p_.pixelBytes()) {}

    bool NextRow(uint8_t *bgr, uint8_t *alpha, std::string *error) override {
        const bool ok = (p_.header.type & kRunLength) ? ReadRunRow(error) : ReadPlainRow(error);
        if (!ok) return false;
        const size_t width = p_.header.width, pixel = p_.pixelBytes();
        for (size_t x = 0; x < width; ++x)
            Store(converter_.Convert(fileRow_.data() + x * pixel), rightToLeft_ ? width - 1 - x : x, bgr, alpha);
        ++row_;
        return true;
    }

private:
    bool ReadPlainRow(std::string *error) {
        const size_t height = p_.header.height;
        const uint64_t fileRow = topDown_ ? row_ : height - 1 - row_;
        const int64_t got = in_.ReadAt(p_.bytes + fileRow * fileRow_.size(), fileRow_.data(), fileRow_.size());
        return got == static_cast<int64_t>(fileRow_.size()) || Truncated(error);
    }

    bool ReadRunRow(std::string *error) {
        const size_t width = p_.header.width, pixel = p_.pixelBytes();
        for (size_t x = 0; x < width; ++x) {
            if (left_ == 0) {
                uint8_t packet = 0;
                if (!Read(&packet, 1)) return Truncated(error);
                left_ = (packet & 0x7F) + 1;
                run_ = packet & 0x80;
                if (run_ && !Read(runPixel_, pixel)) return Truncated(error);
            }
            uint8_t *out = fileRow_.data() + x * pixel;
            if (run_) {
                std::memcpy(out, runPixel_, pixel);
            } else if (!Read(out, pixel)) {
                return Truncated(error);
            }
            --left_;
        }
        return true;
    }

    bool Read(uint8_t *into, size_t n) {
        const int64_t got = in_.ReadAt(position_, into, n);
        position_ += n;
        return got == static_cast<int64_t>(n);
    }

    ByteSource &in_;
    const Preamble p_;
    PixelConverter converter_;
    uint64_t position_;
    const bool topDown_, rightToLeft_;
    std::vector<uint8_t> fileRow_;
    size_t row_ = 0;
    size_t left_ = 0;  // pixels left in the packet
    bool run_ = false;
    uint8_t runPixel_[4] = {};
};

std::shared_ptr<const TgaCoding> CodingFor(const Header &h) {
    auto coding = std::make_shared<TgaCoding>();
    coding->runLength = (h.type & kRunLength) != 0;
    return coding;
}

}  // namespace

bool DecodeTga(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    Preamble p;
    if (!ReadPreamble(bytes, bytes.size(), &p, error)) return false;
    if (!FitsInMemory(p.header.width, p.header.height, error)) return false;
    AllocateImage(p.header.width, p.header.height, (p.grey ? 1 : 3) + (p.alpha ? 1 : 0), image);
    image->metadata.coding = CodingFor(p.header);
    ByteReader in(bytes, p.bytes);
    PixelSink sink(p.header, p.map, image);
    return (p.header.type & kRunLength) ? ReadRunLengths(in, p.pixelBytes(), sink, error)
                                        : ReadPlain(in, p.pixelBytes(), sink, error);
}

std::unique_ptr<RowDecoder> OpenTgaRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                         std::string *error) {
    std::vector<uint8_t> head(kHeaderBytes);
    if (in.ReadAt(0, head.data(), head.size()) != static_cast<int64_t>(head.size())) {
        Truncated(error);
        return nullptr;
    }
    head.resize(PreambleBytes(head.data()));
    const int64_t got = in.ReadAt(0, head.data(), head.size());
    head.resize(got < 0 ? 0 : static_cast<size_t>(got));
    Preamble p;
    if (!ReadPreamble(head, in.size(), &p, error)) return nullptr;
    // Run-length rows stored bottom row first would all have to be read
    // before the top one: those files go the whole-image way.
    if ((p.header.type & kRunLength) && !(p.header.descriptor & 0x20)) return nullptr;
    if (metadata != nullptr) metadata->coding = CodingFor(p.header);
    layout->width = p.header.width;
    layout->height = p.header.height;
    layout->alpha = p.alpha;
    return std::unique_ptr<RowDecoder>(new TgaRows(in, std::move(p)));
}
