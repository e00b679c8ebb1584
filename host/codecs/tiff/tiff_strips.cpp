/*
 * Decodes 8-bit grey or RGB TIFF rows into BGR and optional alpha straight from libtiff's
 * scanlines or tiles. Open vets the directory and sizes the buffers; NextRow then finds the stored
 * row, refilling the band of tiles once the row has left it, and Convert reorders its samples.
 * ReadTiffRows allocates the image before any thread starts, because the threads write their rows
 * into it without a lock.
 */
#include "host/codecs/tiff/tiff_strips.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "host/codecs/model/image_limits.h"
#include "host/codecs/shared/parallel_work.h"
#include "host/codecs/tiff/tiff_session.h"
#include "host/codecs/shared/image_memory.h"

namespace {

// A band of tiles past this many bytes (tiles taller than a strip has any
// reason to be) is left to the RGBA reader.
constexpr uint64_t kMostBandBytes = uint64_t{64} << 20;

bool Handled(const TiffSampleLayout &k, bool *grey, bool *alpha) {
    if (k.bits != 8 || k.format != SAMPLEFORMAT_UINT) return false;
    if (!TIFFIsCODECConfigured(k.compression)) return false;
    if (k.photometric == PHOTOMETRIC_RGB) *grey = false;
    else if (k.photometric == PHOTOMETRIC_MINISBLACK || k.photometric == PHOTOMETRIC_MINISWHITE) *grey = true;
    else return false;
    const uint16_t colour = *grey ? 1 : 3;
    // Convert steps through a row by these counts (4 for RGB with alpha, 2 for grey with alpha),
    // so a directory whose numbers disagree is refused.
    if (k.samples != colour + k.extraCount) return false;
    // Associated alpha would need the colour divided by it, which Convert does not do.
    if (k.extraCount > 1 || (k.extraCount == 1 && k.firstExtra != EXTRASAMPLE_UNASSALPHA)) return false;
    *alpha = k.extraCount == 1;
    // With one sample a pixel there is a single plane, so the planar setting makes no difference.
    return k.samples == 1 || k.planar == PLANARCONFIG_CONTIG;
}

}  // namespace

std::unique_ptr<TiffStripReader> TiffStripReader::Open(TIFF *tiff) {
    const TiffSampleLayout k = ReadTiffSampleLayout(tiff);
    std::unique_ptr<TiffStripReader> reader(new TiffStripReader(tiff));
    if (!Handled(k, &reader->grey_, &reader->alpha_)) return nullptr;
    reader->whiteIsZero_ = k.photometric == PHOTOMETRIC_MINISWHITE;
    reader->samples_ = k.samples;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &reader->width_);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &reader->height_);
    if (reader->width_ == 0 || reader->height_ == 0 || reader->width_ > INT32_MAX || reader->height_ > INT32_MAX)
        return nullptr;
    const uint64_t rowBytes = uint64_t{reader->width_} * k.samples;
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &reader->tileWidth_);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &reader->tileHeight_);
        if (reader->tileWidth_ == 0 || reader->tileHeight_ == 0) return nullptr;
        const uint64_t tileBytes = uint64_t{reader->tileWidth_} * reader->tileHeight_ * k.samples;
        // At 10000 RGBA pixels a row, tiles 256 high make a band of 10,240,000 bytes and pass;
        // tiles 2048 high make 81,920,000 and are refused.
        if (rowBytes * reader->tileHeight_ > kMostBandBytes || tileBytes > kMostBandBytes) return nullptr;
        reader->band_.resize(static_cast<size_t>(rowBytes * reader->tileHeight_));
        reader->tile_.resize(static_cast<size_t>(tileBytes));
    } else {
        // TIFFReadScanline fills band_ by libtiff's own row size, so a size other than rowBytes
        // could overrun the buffer.
        if (static_cast<uint64_t>(TIFFScanlineSize64(tiff)) != rowBytes) return nullptr;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &reader->rowsPerStrip_);
        // Without the tag libtiff's default is the largest 32-bit number, meaning one strip for
        // the whole image; the cap turns that into the height. At least 1 keeps partRows() usable
        // as a divisor.
        reader->rowsPerStrip_ = std::max<uint32_t>(1, std::min(reader->rowsPerStrip_, reader->height_));
        reader->band_.resize(static_cast<size_t>(rowBytes));
    }
    return reader;
}

// The tiles of the band the next row is in, each copied to its columns;
// the last band and the last column keep the rows and columns that are in
// the image.
bool TiffStripReader::ReadBand() {
    // With tiles 256 high in an image of 700 rows, row 600 gives a band starting at 512 that holds
    // 188 rows.
    bandStart_ = row_ - row_ % tileHeight_;
    bandRows_ = std::min(tileHeight_, height_ - bandStart_);
    const size_t rowBytes = size_t{width_} * samples_;
    const size_t tileRowBytes = size_t{tileWidth_} * samples_;
    for (uint32_t x = 0; x < width_; x += tileWidth_) {
        const ttile_t tile = TIFFComputeTile(tiff_, x, bandStart_, 0, 0);
        if (TIFFReadEncodedTile(tiff_, tile, tile_.data(), static_cast<tmsize_t>(tile_.size())) !=
            static_cast<tmsize_t>(tile_.size()))
            return false;
        // A count of bytes, not pixels: for an RGB width of 1000 and tiles 256 wide, the last tile
        // starts at 768 and gives 232 * 3 = 696.
        const size_t columns = std::min(tileWidth_, width_ - x) * size_t{samples_};
        for (uint32_t r = 0; r < bandRows_; ++r)
            memcpy(band_.data() + r * rowBytes + size_t{x} * samples_, tile_.data() + r * tileRowBytes, columns);
    }
    return true;
}

bool TiffStripReader::NextRow(uint8_t *bgr, uint8_t *alpha) {
    if (row_ >= height_) return false;
    const uint8_t *stored = band_.data();
    if (tileHeight_ == 0) {
        if (TIFFReadScanline(tiff_, band_.data(), row_, 0) != 1) return false;
    } else {
        // Open and StartAt leave bandStart_ and bandRows_ at zero, so the first row after either
        // one loads its band.
        if (row_ >= bandStart_ + bandRows_ && !ReadBand()) return false;
        stored += size_t{row_ - bandStart_} * width_ * samples_;
    }
    Convert(stored, bgr, alpha);
    ++row_;
    return true;
}

void TiffStripReader::Convert(const uint8_t *stored, uint8_t *bgr, uint8_t *alpha) const {
    const size_t width = width_;
    if (grey_) {
        // XOR with 0xFF is 255 minus the value, so a stored 40 becomes 215; alpha is not flipped.
        const uint8_t flip = whiteIsZero_ ? 0xFF : 0;
        for (size_t x = 0; x < width; ++x, stored += samples_, bgr += 3) {
            const uint8_t v = static_cast<uint8_t>(stored[0] ^ flip);
            bgr[0] = bgr[1] = bgr[2] = v;
            if (alpha_ && alpha != nullptr) alpha[x] = stored[1];
        }
        return;
    }
    if (!alpha_) {
        for (size_t x = 0; x < width; ++x, stored += 3, bgr += 3) {
            bgr[0] = stored[2];
            bgr[1] = stored[1];
            bgr[2] = stored[0];
        }
        return;
    }
    for (size_t x = 0; x < width; ++x, stored += 4, bgr += 3) {
        bgr[0] = stored[2];
        bgr[1] = stored[1];
        bgr[2] = stored[0];
        if (alpha != nullptr) alpha[x] = stored[3];
    }
}

namespace {

// Images smaller than this are read on the calling thread alone.
constexpr uint64_t kLeastPixelsInParallel = uint64_t{1} << 20;
constexpr unsigned kMostReadingThreads = 8;

// Rows [first, first + count) of `reader`'s image into *image.
bool ReadRows(TiffStripReader &reader, uint32_t first, uint32_t count, Image *image) {
    // `first` only places the rows in *image; the reader must already stand at that row.
    const size_t width = static_cast<size_t>(reader.width());
    for (size_t y = first, end = size_t{first} + count; y < end; ++y) {
        uint8_t *alpha = reader.alpha() ? image->alpha.data() + y * width : nullptr;
        if (!reader.NextRow(image->bgr.data() + y * width * 3, alpha)) return false;
    }
    return true;
}

// Each thread opens the file again at the same directory and takes the
// next part not yet taken, until none is left or one fails.
bool ReadInParallel(TIFF *tiff, ByteSource &file, uint32_t partRows, unsigned threads, Image *image) {
    const tdir_t directory = TIFFCurrentDirectory(tiff);
    const uint32_t height = static_cast<uint32_t>(image->height);
    // Rounded up: 1000 rows in parts of 64 make 16 parts, the last of 40 rows.
    const uint32_t parts = (height + partRows - 1) / partRows;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        // Declared before the handle, so that they outlive it when the thread's work ends.
        TiffMessages messages;
        TiffSourceFile source;
        source.in = &file, source.messages = &messages;
        TiffHandle own = OpenTiffReading(&source);
        std::unique_ptr<TiffStripReader> reader;
        if (own && TIFFSetDirectory(own.get(), directory)) reader = TiffStripReader::Open(own.get());
        // The part numbers and the image's size come from the caller's reader, so a thread that
        // sees another geometry must not write.
        if (reader == nullptr || reader->width() != image->width || reader->height() != image->height ||
            reader->partRows() != partRows)
            return void(ok = false);
        // The atomic increment gives each part to one thread, so no two write the same rows.
        for (uint32_t part = next++; part < parts && ok; part = next++) {
            reader->StartAt(part * partRows);
            if (!ReadRows(*reader, part * partRows, std::min(partRows, height - part * partRows), image)) ok = false;
        }
    };
    RunOnThreads(threads, work);
    return ok;
}

}  // namespace

TiffRowsRead ReadTiffRows(TIFF *tiff, ByteSource &file, Image *image) {
    std::unique_ptr<TiffStripReader> reader = TiffStripReader::Open(tiff);
    if (reader == nullptr) return TiffRowsRead::NotHandled;
    AllocateImage(reader->width(), reader->height(), reader->alpha() ? 4 : 3, image);
    const uint32_t height = static_cast<uint32_t>(reader->height()), partRows = reader->partRows();
    // hardware_concurrency may return 0 when it cannot tell; that, like an image of a single part,
    // leads to the plain read below.
    const unsigned threads = std::min<unsigned>(std::min(std::thread::hardware_concurrency(), kMostReadingThreads),
                                                (height + partRows - 1) / partRows);
    if (threads > 1 && uint64_t{height} * static_cast<uint32_t>(reader->width()) >= kLeastPixelsInParallel &&
        ReadInParallel(tiff, file, partRows, threads, image))
        return TiffRowsRead::Done;
    // The threads used handles of their own, so this reader is still at row 0 and overwrites
    // whatever they left.
    return ReadRows(*reader, 0, height, image) ? TiffRowsRead::Done : TiffRowsRead::Failed;
}
