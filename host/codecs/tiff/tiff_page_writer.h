// How a TIFF page is written, the same by the whole-image encoder (every
// frame a page) and by the one that streams rows (a single page), so that
// both write the same bytes for the same image: 8-bit RGB, or RGBA with
// unassociated alpha (grey, or grey and alpha, where WritesGrey says so:
// grey pixels with a grey profile), in the compression the page was read with where
// that is one written here (JPEG at its estimated quality; fax, 1 bit a
// pixel, where the page is still bilevel), otherwise LZW with horizontal
// differencing; strips of about 64 KiB; the page's metadata in its tags
// (the EXIF's Orientation, Make, Model and the rest of its first directory
// among them), and its EXIF and GPS directories as directories of their
// own.
#ifndef FILTERHOST_TIFF_PAGE_WRITER_H
#define FILTERHOST_TIFF_PAGE_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <tiffio.h>

#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/model/image.h"
#include "host/codecs/tiff/tiff_session.h"

struct TiffPageToWrite {
    int32_t width = 0, height = 0;
    bool alpha = false;
    FramePlacement placement;
    const ImageMetadata *metadata = nullptr;
    uint16_t index = 0, pages = 1;  // the page's place in the file, and how many it has
    // Grey of 0 and 255 alone, without alpha: a fax page the filter left
    // so is written as fax again. Only the whole-image encoder, which has
    // every row before it writes, says so.
    bool bilevel = false;
    // Written grey, one sample (and alpha), as WritesGrey decides: grey
    // pixels with a grey profile.
    bool grey = false;
};

// Whether the page is written a bit a pixel, as fax, white 0 (PackTiffBilevelRow).
bool TiffPageWrittenBilevel(const TiffPageToWrite &page);

// The page's tags, before its rows (TiffStripWriter), and its EXIF's maker
// note where the note's offsets want it, when the file has not passed
// that offset yet (the first page's). False when libtiff refuses a tag,
// the reason in the file's messages, or the sink refuses the note.
bool SetTiffPageTags(TIFF *tiff, TiffSinkFile *file, const TiffPageToWrite &page, const EncodeSettings &settings);

// After the page's rows: its EXIF directories, written at the end of the
// file (unless the settings strip metadata), then its directory.
bool FinishTiffPage(TIFF *tiff, TiffSinkFile *file, const TiffPageToWrite &page, const EncodeSettings &settings);

// One row in the file's sample order (red, green, blue[, alpha]; grey[,
// alpha] for a grey page) from the image's blue, green, red and alpha
// (`alpha` null without).
void PackTiffRow(const uint8_t *bgr, const uint8_t *alpha, size_t width, bool grey, uint8_t *out);
// A bilevel row, eight pixels a byte from the first, 1 for black.
void PackTiffBilevelRow(const uint8_t *bgr, size_t width, uint8_t *out);

#endif
