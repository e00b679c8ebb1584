// TGA, written here as ImageMagick writes it with -orient TopLeft: true
// colour, 24-bit, or 32-bit with 8 alpha bits when the image has alpha,
// no image id, colour map or footer; run-length encoded (type 10) when the
// input was a run-length TGA, plain (type 2) otherwise. Runs are cut at
// each row's end, and three equal pixels or more make a run packet, as
// ImageMagick's do, so that its output of the same pixels is the same
// bytes. The top row goes first and the header says so: ImageMagick 6.9
// by default also stores the top row first but declares the bottom-left
// origin, which every reader that follows the header (ours too) shows
// upside down. Top row first also lets a run-length file stream in.
#include <cstring>

#include "host/codecs/tga/tga_coding.h"
#include "host/codecs/tga/tga_format.h"

namespace {

void Put16(std::vector<uint8_t> *out, unsigned v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// One row as the file stores its pixels: blue, green, red (and alpha).
void FileRow(const Image &image, size_t y, size_t pixelBytes, uint8_t *row) {
    const size_t width = image.width;
    const uint8_t *bgr = image.bgr.data() + y * width * 3;
    for (size_t x = 0; x < width; ++x) {
        std::memcpy(row + x * pixelBytes, bgr + x * 3, 3);
        if (pixelBytes == 4) row[x * 4 + 3] = image.alpha[y * width + x];
    }
}

// Equal pixels from `x` on, 128 at most.
size_t RunAt(const uint8_t *row, size_t width, size_t pixelBytes, size_t x) {
    size_t n = 1;
    while (n < 128 && x + n < width && std::memcmp(row + x * pixelBytes, row + (x + n) * pixelBytes, pixelBytes) == 0)
        ++n;
    return n;
}

constexpr size_t kShortestRun = 3;

void PutRunLengthRow(const uint8_t *row, size_t width, size_t pixelBytes, std::vector<uint8_t> *out) {
    size_t x = 0;
    while (x < width) {
        const size_t run = RunAt(row, width, pixelBytes, x);
        if (run >= kShortestRun) {
            out->push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out->insert(out->end(), row + x * pixelBytes, row + (x + 1) * pixelBytes);
            x += run;
            continue;
        }
        size_t n = 0;
        while (n < 128 && x + n < width && RunAt(row, width, pixelBytes, x + n) < kShortestRun) ++n;
        out->push_back(static_cast<uint8_t>(n - 1));
        out->insert(out->end(), row + x * pixelBytes, row + (x + n) * pixelBytes);
        x += n;
    }
}

}  // namespace

bool EncodeTga(const Image &image, const EncodeSettings &, std::vector<uint8_t> *out, std::string *error) {
    if (image.width > 65535 || image.height > 65535) {
        *error = "image too large for a TGA (65535 x 65535 pixels at most)";
        return false;
    }
    const bool alpha = !image.alpha.empty();
    const TgaCoding *coding = CodingOf<TgaCoding>(image.metadata);
    const bool runLength = coding != nullptr && coding->runLength;
    const size_t pixelBytes = alpha ? 4 : 3, width = image.width;
    out->clear();
    out->insert(out->end(), {0, 0, static_cast<uint8_t>(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Put16(out, image.width);
    Put16(out, image.height);
    out->push_back(static_cast<uint8_t>(pixelBytes * 8));
    out->push_back(0x20 | (alpha ? 8 : 0));  // origin at the top left; alpha bits
    std::vector<uint8_t> row(width * pixelBytes);
    out->reserve(out->size() + row.size() * image.height);
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        FileRow(image, y, pixelBytes, row.data());
        if (runLength) PutRunLengthRow(row.data(), width, pixelBytes, out);
        else out->insert(out->end(), row.begin(), row.end());
    }
    return true;
}
