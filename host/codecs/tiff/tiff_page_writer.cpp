#include "host/codecs/tiff/tiff_page_writer.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/shared/jpeg_table_quality.h"
#include "host/codecs/tiff/tiff_exif.h"
#include "host/codecs/tiff/tiff_coding.h"
#include "host/codecs/tiff/tiff_metadata.h"

namespace {

// Strips of about 64 KiB: small enough to stream, large enough that the
// strip tables and LZW's restarts cost little.
constexpr uint64_t kStripBytes = 64 * 1024;

// How a page is compressed: as it was read, where that was one TIFF
// compression written here, otherwise LZW with horizontal differencing.
struct PageCompression {
    uint16_t compression = COMPRESSION_LZW;
    bool predictor = true;
    int jpegQuality = 0;
    bool bilevel = false;  // fax, 1 bit a pixel
};

bool IsFax(uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

bool Rewritten(uint16_t compression) {
    return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
           compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
           compression == COMPRESSION_PACKBITS || compression == COMPRESSION_JPEG;
}

// A fax page still bilevel as Group 3 (one-dimensional) where it was
// Group 3, as Group 4 otherwise (libtiff writes no Modified Huffman); a
// fax page the filter made grey or colour in LZW, as any other.
PageCompression CompressionFor(const TiffPageToWrite &page, const EncodeSettings &settings) {
    PageCompression c;
    const TiffCoding *coding = CodingOf<TiffCoding>(*page.metadata);
    if (coding != nullptr && IsFax(coding->compression) && page.bilevel) {
        c.compression = coding->compression == COMPRESSION_CCITTFAX3 ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTFAX4;
        c.predictor = false, c.bilevel = true;
        return c;
    }
    if (coding != nullptr && Rewritten(coding->compression)) {
        // The old Deflate code is written as the one Adobe registered,
        // which libtiff and every reader take the same way.
        c.compression = coding->compression == COMPRESSION_DEFLATE ? COMPRESSION_ADOBE_DEFLATE : coding->compression;
        c.predictor = coding->predictor && (c.compression == COMPRESSION_LZW || c.compression == COMPRESSION_ADOBE_DEFLATE);
    }
    // A lossless output asked for: JPEG pages become Deflate ones.
    if (c.compression == COMPRESSION_JPEG && settings.lossless) {
        c.compression = COMPRESSION_ADOBE_DEFLATE;
        c.predictor = true;
    }
    if (c.compression == COMPRESSION_JPEG) {
        c.predictor = false;
        c.jpegQuality = settings.quality > 0 ? settings.quality
                        : coding != nullptr && coding->jpegQuality > 0 ? coding->jpegQuality
                                                 : kDefaultJpegQuality;
    }
    return c;
}

uint32_t RowsPerStrip(const TiffPageToWrite &page, const PageCompression &c) {
    const uint64_t rowBytes = c.bilevel ? (static_cast<uint32_t>(page.width) + 7u) / 8
                                        : uint64_t{(page.grey ? 1u : 3u) + (page.alpha ? 1u : 0u)} *
                                              static_cast<uint32_t>(page.width);
    uint64_t rows = std::max<uint64_t>(1, kStripBytes / rowBytes);
    // JPEG strips hold whole rows of 2 x 2 subsampled blocks.
    if (c.compression == COMPRESSION_JPEG) rows = (rows + 15) / 16 * 16;
    return static_cast<uint32_t>(std::min<uint64_t>(rows, UINT32_MAX));
}

bool SetCompression(TIFF *tiff, bool alpha, bool grey, const PageCompression &c) {
    if (TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression) != 1) return false;
    if (c.predictor && TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) != 1) return false;
    if (c.bilevel) return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1;
    if (grey)
        return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
               (c.compression != COMPRESSION_JPEG || TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, c.jpegQuality) == 1);
    if (c.compression != COMPRESSION_JPEG)
        return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1;
    // Colour as YCbCr with chroma halved both ways, as ImageMagick writes
    // it, libtiff converting from the RGB rows given; with alpha, four
    // components of RGBA.
    const bool ycbcr = !alpha;
    return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB) == 1 &&
           (!ycbcr || TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2) == 1) &&
           TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, c.jpegQuality) == 1 &&
           (!ycbcr || TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1);
}

// XPosition and YPosition, in inches or centimetres of the page's own
// resolution, for a frame that sits off the canvas's corner; readers that
// place pages (ImageMagick) put it back there. A frame without a stated
// resolution has its position in inches at 72 pixels an inch, which it
// then states.
bool SetPlacement(TIFF *tiff, const TiffPageToWrite &page) {
    if (page.placement.left <= 0 && page.placement.top <= 0) return true;
    float xDensity = 72.0f, yDensity = 72.0f;
    const Resolution &r = page.metadata->resolution;
    if (r.unit == ResolutionUnit::PerInch || r.unit == ResolutionUnit::PerCentimetre) {
        xDensity = static_cast<float>(r.x), yDensity = static_cast<float>(r.y);
    } else if (r.unit == ResolutionUnit::PerMetre) {
        xDensity = r.x / 100.0f, yDensity = r.y / 100.0f;
    } else if (TIFFSetField(tiff, TIFFTAG_XRESOLUTION, xDensity) != 1 ||
               TIFFSetField(tiff, TIFFTAG_YRESOLUTION, yDensity) != 1 ||
               TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) != 1) {
        return false;
    }
    return TIFFSetField(tiff, TIFFTAG_XPOSITION, std::max(0, page.placement.left) / xDensity) == 1 &&
           TIFFSetField(tiff, TIFFTAG_YPOSITION, std::max(0, page.placement.top) / yDensity) == 1;
}

// The maker note of the page's EXIF at the offset it has in the block,
// which its offsets may count from (tiff_exif.h), when the file has not
// got that far yet (the first page): zeros up to it. A later page's note
// is copied with its directories.
bool PlaceMakerNote(TiffSinkFile *file, const std::vector<uint8_t> &exif) {
    uint64_t at = 0, size = 0;
    file->makerNoteAt = 0;
    if (!MakerNoteOfBlock(exif, &at, &size) || at < file->end) return true;
    std::vector<uint8_t> bytes(static_cast<size_t>(at - file->end), 0);
    bytes.insert(bytes.end(), exif.begin() + static_cast<ptrdiff_t>(at), exif.begin() + static_cast<ptrdiff_t>(at + size));
    file->makerNoteAt = at;
    return AppendToTiff(file, bytes);
}

// The EXIF block's directories at the end of the file, and the page's
// pointers to them.
bool WriteExif(TIFF *tiff, TiffSinkFile *file, const std::vector<uint8_t> &exif) {
    std::vector<uint8_t> bytes;
    uint64_t exifAt = 0, gpsAt = 0;
    const bool noteInPlace = file->makerNoteAt != 0;
    file->makerNoteAt = 0;
    if (exif.empty() || !ExifDirectoriesForTiff(exif, file->end, noteInPlace, &bytes, &exifAt, &gpsAt)) return true;
    return AppendToTiff(file, bytes) && (exifAt == 0 || TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifAt) == 1) &&
           (gpsAt == 0 || TIFFSetField(tiff, TIFFTAG_GPSIFD, gpsAt) == 1);
}

}  // namespace

bool SetTiffPageTags(TIFF *tiff, TiffSinkFile *file, const TiffPageToWrite &page, const EncodeSettings &settings) {
    const bool alpha = page.alpha;
    const PageCompression c = CompressionFor(page, settings);
    const uint16_t unassociated[] = {EXTRASAMPLE_UNASSALPHA};
    return TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width)) &&
           TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height)) &&
           TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bilevel ? 1 : 8) &&
           TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.bilevel ? 1 : (page.grey ? 1 : 3) + (alpha ? 1 : 0)) &&
           TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
           // Top-left unless the EXIF says otherwise (WriteTiffMetadata).
           TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
           (!alpha || TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, unassociated)) &&
           (page.pages < 2 || (TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
                               TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page.index, page.pages))) &&
           WriteTiffMetadata(tiff, *page.metadata, settings, page.grey) && SetPlacement(tiff, page) &&
           SetCompression(tiff, alpha, page.grey, c) && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(page, c)) &&
           (!FitMetadata(*page.metadata, page.grey, settings.metadata).Keeps(kPlaceExif) ||
            PlaceMakerNote(file, page.metadata->exif));
}

bool TiffPageWrittenBilevel(const TiffPageToWrite &page) { return CompressionFor(page, EncodeSettings()).bilevel; }

bool FinishTiffPage(TIFF *tiff, TiffSinkFile *file, const TiffPageToWrite &page, const EncodeSettings &settings) {
    const bool exif = FitMetadata(*page.metadata, page.grey, settings.metadata).Keeps(kPlaceExif);
    return (!exif || WriteExif(tiff, file, page.metadata->exif)) && TIFFWriteDirectory(tiff) == 1 &&
           !file->failed;
}

void PackTiffRow(const uint8_t *bgr, const uint8_t *alpha, size_t width, bool grey, uint8_t *out) {
    if (grey) {
        for (size_t x = 0; x < width; ++x, bgr += 3) {
            *out++ = bgr[0];
            if (alpha != nullptr) *out++ = alpha[x];
        }
        return;
    }
    if (alpha == nullptr) {
        for (size_t x = 0; x < width; ++x, bgr += 3, out += 3) {
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
        return;
    }
    for (size_t x = 0; x < width; ++x, bgr += 3, out += 4) {
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
        out[3] = alpha[x];
    }
}

void PackTiffBilevelRow(const uint8_t *bgr, size_t width, uint8_t *out) {
    memset(out, 0, (width + 7) / 8);
    for (size_t x = 0; x < width; ++x, bgr += 3)
        if (bgr[0] == 0) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}
