// PNG writing with zlib, level 7 and adaptive filtering as ImageMagick
// writes by default, deflated in parts on several threads. The parts are cut
// at fixed row counts, whatever the number of threads, so the bytes written
// are the same on every machine; each part starts from the previous part's
// last 32 KiB as its dictionary, which keeps the size of one stream. The
// metadata chunks (png_chunks.cpp) come between the header and the image
// data; an image without metadata gets the header, the data and the end
// alone.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <zlib.h>

#include "host/codecs/format_table.h"
#include "host/codecs/metadata_fit.h"
#include "host/codecs/png_chunk_writer.h"
#include "host/codecs/png_chunks.h"

namespace {

constexpr int kLevel = 7;
constexpr size_t kPartBytes = size_t{4} << 20;  // filtered bytes a part, about
constexpr size_t kWindow = 32768;               // deflate's dictionary
constexpr size_t kChunkBytes = size_t{256} << 10;
constexpr unsigned kMaxThreads = 16;

// The smallest lossless layout, as ImageMagick picks it: grey when every
// pixel is, alpha only when some pixel is not opaque.
struct Layout {
    bool grey = true;
    bool alpha = false;
    int channels() const { return (grey ? 1 : 3) + (alpha ? 1 : 0); }
};

Layout ChooseLayout(const Image &image) {
    Layout layout;
    layout.grey = AllPixelsGrey(image);
    layout.alpha = std::any_of(image.alpha.begin(), image.alpha.end(), [](uint8_t a) { return a != 255; });
    return layout;
}

// One row in PNG's sample order (grey or red, green, blue; then alpha).
void PackRow(const Image &image, Layout layout, size_t y, uint8_t *out) {
    const size_t width = static_cast<size_t>(image.width);
    const uint8_t *bgr = image.bgr.data() + y * width * 3;
    const uint8_t *alpha = layout.alpha ? image.alpha.data() + y * width : nullptr;
    for (size_t x = 0; x < width; ++x, bgr += 3) {
        if (layout.grey) {
            *out++ = bgr[0];
        } else {
            *out++ = bgr[2];
            *out++ = bgr[1];
            *out++ = bgr[0];
        }
        if (alpha) *out++ = alpha[x];
    }
}

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Filters one row with each of PNG's five filters and keeps the one whose
// bytes, read as signed, add up to the least: libpng's adaptive choice.
// `out` receives the filter type and the filtered row.
class RowFilter {
public:
    RowFilter(size_t rowBytes, int pixelBytes) : n_(rowBytes), bpp_(pixelBytes), zero_(rowBytes, 0) {
        for (auto &c : candidates_) c.resize(rowBytes);
    }

    void Filter(const uint8_t *row, const uint8_t *above, uint8_t *out) {
        const uint8_t *up = above ? above : zero_.data();
        for (size_t i = 0; i < n_; ++i) {
            const int a = i >= static_cast<size_t>(bpp_) ? row[i - bpp_] : 0;
            const int b = up[i];
            const int c = i >= static_cast<size_t>(bpp_) ? up[i - bpp_] : 0;
            candidates_[0][i] = row[i];
            candidates_[1][i] = static_cast<uint8_t>(row[i] - a);
            candidates_[2][i] = static_cast<uint8_t>(row[i] - b);
            candidates_[3][i] = static_cast<uint8_t>(row[i] - ((a + b) >> 1));
            candidates_[4][i] = static_cast<uint8_t>(row[i] - Paeth(a, b, c));
        }
        int best = 0;
        uint64_t bestSum = UINT64_MAX;
        for (int f = 0; f < 5; ++f) {
            uint64_t sum = 0;
            for (uint8_t v : candidates_[f]) sum += v < 128 ? v : 256 - v;
            if (sum < bestSum) bestSum = sum, best = f;
        }
        out[0] = static_cast<uint8_t>(best);
        std::memcpy(out + 1, candidates_[best].data(), n_);
    }

private:
    size_t n_;
    int bpp_;
    std::vector<uint8_t> zero_;
    std::vector<uint8_t> candidates_[5];
};

struct Part {
    size_t firstRow = 0, endRow = 0;
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    size_t filteredBytes = 0;
    bool ok = false;
};

// Filters rows [from, to) into `out`, each with the row above it.
void FilterRows(const Image &image, Layout layout, size_t from, size_t to, std::vector<uint8_t> *out) {
    const size_t rowBytes = static_cast<size_t>(image.width) * layout.channels();
    RowFilter filter(rowBytes, layout.channels());
    std::vector<uint8_t> row(rowBytes), above(rowBytes);
    if (from > 0) PackRow(image, layout, from - 1, above.data());
    out->resize((to - from) * (rowBytes + 1));
    for (size_t y = from; y < to; ++y) {
        PackRow(image, layout, y, row.data());
        filter.Filter(row.data(), y > 0 ? above.data() : nullptr, out->data() + (y - from) * (rowBytes + 1));
        row.swap(above);
    }
}

// Deflates one part as raw deflate data that the next part's data follows:
// ended by a sync flush, or by the final block for the last part.
void EncodePart(const Image &image, Layout layout, size_t rowsBefore, bool last, Part *part) {
    const size_t rowBytes = static_cast<size_t>(image.width) * layout.channels() + 1;
    std::vector<uint8_t> filtered;
    FilterRows(image, layout, part->firstRow - rowsBefore, part->endRow, &filtered);
    const size_t dictionaryBytes = std::min(kWindow, rowsBefore * rowBytes);
    const uint8_t *data = filtered.data() + rowsBefore * rowBytes;
    part->filteredBytes = filtered.size() - rowsBefore * rowBytes;
    part->adler = adler32(1, data, static_cast<uInt>(part->filteredBytes));

    // Room for the worst case, made before zlib's state so that nothing
    // can throw while that is held.
    part->deflated.resize(deflateBound(nullptr, part->filteredBytes) + 64);
    z_stream z = {};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return;
    if (dictionaryBytes > 0) deflateSetDictionary(&z, data - dictionaryBytes, static_cast<uInt>(dictionaryBytes));
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(part->filteredBytes);
    z.next_out = part->deflated.data();
    z.avail_out = static_cast<uInt>(part->deflated.size());
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    part->ok = (last ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0;
    part->deflated.resize(part->deflated.size() - z.avail_out);
    deflateEnd(&z);
}

// Cuts the image into parts of whole rows, about kPartBytes each.
std::vector<Part> CutIntoParts(size_t height, size_t rowBytes) {
    const size_t rowsPerPart = std::max<size_t>(1, kPartBytes / rowBytes);
    std::vector<Part> parts;
    for (size_t first = 0; first < height; first += rowsPerPart) {
        Part part;
        part.firstRow = first;
        part.endRow = std::min(height, first + rowsPerPart);
        parts.push_back(std::move(part));
    }
    return parts;
}

void EncodeParts(const Image &image, Layout layout, std::vector<Part> *parts) {
    const size_t rowBytes = static_cast<size_t>(image.width) * layout.channels() + 1;
    const size_t dictionaryRows = (kWindow + rowBytes - 1) / rowBytes;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < parts->size();) {
            Part &part = (*parts)[i];
            try {
                EncodePart(image, layout, std::min(part.firstRow, dictionaryRows), i + 1 == parts->size(), &part);
            } catch (const std::bad_alloc &) {
                part.ok = false;  // reported once all threads are done
            }
        }
    };
    const unsigned threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads,
                                               parts->size()});
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::exception &) {
        // No more threads to be had: the ones started and this one share the parts.
    }
    work();
    for (std::thread &helper : helpers) helper.join();
}

}  // namespace

bool EncodePng(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const Layout layout = ChooseLayout(image);
    const size_t rowBytes = static_cast<size_t>(image.width) * layout.channels() + 1;
    std::vector<Part> parts = CutIntoParts(static_cast<size_t>(image.height), rowBytes);
    EncodeParts(image, layout, &parts);

    // The zlib stream: its header, the parts' deflate data, the Adler-32 of all.
    std::vector<uint8_t> stream = {0x78, 0xDA};  // 32 KiB window, level 7 and up
    uLong adler = 1;
    for (const Part &part : parts) {
        if (!part.ok) {
            *error = "cannot encode PNG (out of memory)";
            return false;
        }
        stream.insert(stream.end(), part.deflated.begin(), part.deflated.end());
        adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.filteredBytes));
    }
    PutBigEndian32(&stream, static_cast<uint32_t>(adler));

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out->assign(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutBigEndian32(&header, static_cast<uint32_t>(image.width));
    PutBigEndian32(&header, static_cast<uint32_t>(image.height));
    const uint8_t colourType = layout.grey ? (layout.alpha ? 4 : 0) : (layout.alpha ? 6 : 2);
    header.insert(header.end(), {8, colourType, 0, 0, 0});  // depth, type, deflate, adaptive, no interlace
    PutChunk(out, "IHDR", header.data(), header.size());
    if (!settings.strip) {
        PutColourChunks(image.metadata, layout.grey, out);
        PutSideChunks(image.metadata, out);
    }
    for (size_t at = 0; at < stream.size(); at += kChunkBytes)
        PutChunk(out, "IDAT", stream.data() + at, std::min(kChunkBytes, stream.size() - at));
    PutChunk(out, "IEND", nullptr, 0);
    return true;
}
