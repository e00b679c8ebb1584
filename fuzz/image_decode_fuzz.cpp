// filterhost's image decoding and its hand-over to the plug-in, on
// arbitrary files: the decoder library ships inside filterhost. The first
// byte picks the name the file goes by (which decides TGA); a decoded image
// is filtered through the plug-in's FilterProc and must come back with every
// row written and each byte inverted as the default settings say; written
// as PNG and read back, it must give the same pixels, and the same profile
// (where it fits the pixels), EXIF and XMP; written as GIF, it must be read
// back exactly, or be refused only for what a GIF cannot hold; written as
// TIFF, every frame must come back with its pixels and blocks, and the
// EXIF's Orientation, Make, Model and the rest in the page's own tags; written as
// JPEG and read back, it must keep every metadata block that fits the JPEG
// writer's places. Every later frame of an animation must be whole too,
// and a WebP animation written as WebP must come back frame by frame, its
// lossless frames pixel for pixel. A TIFF that streams gives the same rows
// and metadata through its row decoder; and every image written as TIFF
// reads back the same, a single page streamed out to the same bytes. A TGA
// gives the same rows through its row decoder as well.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/codecs/image_codec.h"
#include "host/codecs/metadata/exif_first_directory.h"
#include "host/codecs/gif/gif_coding.h"
#include "host/codecs/gif/gif_format.h"
#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/png/png_format.h"
#include "host/codecs/tga/tga_format.h"
#include "host/codecs/tiff/tiff_coding.h"
#include "host/codecs/tiff/tiff_exif_places.h"
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/webp/webp_coding.h"
#include "host/codecs/webp/webp_format.h"
#include "tests/support/encode_settings.h"
#include "tests/support/temp_dir.h"
#include "host/plugin_host/row_exchange.h"

namespace {

bool Transparent(const Image &image, size_t pixel) { return !image.alpha.empty() && image.alpha[pixel] == 0; }

// A GIF holds every frame exactly, transparent pixels sharing one colour,
// each in its place with its disposal, or the encoder says why it cannot.
void CheckGifRoundTrip(const Image &image) {
    std::vector<uint8_t> encoded;
    std::string error;
    if (!EncodeGif(image, EncodeSettingsFor(kGifFormat), &encoded, &error)) {
        for (const char *reason : {"more than a GIF holds", "partly transparent", "too large for a GIF",
                                   "replaces what is beneath it", "left of or above the canvas"})
            if (error.find(reason) != std::string::npos) return;
        std::abort();
    }
    Image back;
    if (!DecodeGif(encoded, &back, &error) || back.frameCount() != image.frameCount()) std::abort();
    const bool pages = image.animation.canvasWidth == 0 && image.animation.canvasHeight == 0;
    if (!pages && (back.animation.canvasWidth < image.animation.canvasWidth ||
                   back.animation.canvasHeight < image.animation.canvasHeight))
        std::abort();
    if (back.animation.loopCount != (image.animation.loopCount == 1 ? -1 : image.animation.loopCount)) std::abort();
    for (size_t f = 0; f < image.frameCount(); ++f) {
        const Image &had = f == 0 ? image : image.laterFrames[f - 1];
        const Image &got = f == 0 ? back : back.laterFrames[f - 1];
        if (got.width != had.width || got.height != had.height || got.placement.left != had.placement.left ||
            got.placement.top != had.placement.top || (!pages && got.placement.disposal != had.placement.disposal))
            std::abort();
        for (size_t p = 0, n = size_t(had.width) * had.height; p < n; ++p) {
            if (Transparent(got, p) != Transparent(had, p)) std::abort();
            if (!Transparent(had, p) && !std::equal(&had.bgr[p * 3], &had.bgr[p * 3] + 3, &got.bgr[p * 3]))
                std::abort();
        }
    }
}

// A TIFF page's compression (1, none, for a frame of no TIFF coding) and
// the quality of its JPEG, a WebP frame's kind.
uint16_t Compression(const ImageMetadata &m) {
    const TiffCoding *coding = CodingOf<TiffCoding>(m);
    return coding != nullptr ? coding->compression : 1;
}
int JpegQualityOf(const ImageMetadata &m) {
    const TiffCoding *coding = CodingOf<TiffCoding>(m);
    return coding != nullptr ? coding->jpegQuality : 0;
}
bool Lossy(const ImageMetadata &m) {
    const WebPCoding *coding = CodingOf<WebPCoding>(m);
    return coding != nullptr && coding->lossy;
}

// A frame's buffers are as large as it says; a GIF's indices too.
bool WellFormed(const Image &frame) {
    const size_t pixels = size_t(frame.width) * frame.height;
    const GifCoding *gif = CodingOf<GifCoding>(frame.metadata);
    return frame.width > 0 && frame.height > 0 && frame.bgr.size() == pixels * 3 &&
           (frame.alpha.empty() || frame.alpha.size() == pixels) && (gif == nullptr || gif->indices.size() == pixels);
}

// No alpha is alpha of 255 throughout.
bool SameAlpha(const Image &a, const Image &b) {
    for (size_t p = 0, n = size_t(a.width) * a.height; p < n; ++p)
        if ((a.alpha.empty() ? 255 : a.alpha[p]) != (b.alpha.empty() ? 255 : b.alpha[p])) return false;
    return true;
}

size_t PixelsOfAllFrames(const Image &image) {
    size_t pixels = size_t(image.width) * image.height;
    for (const Image &frame : image.laterFrames) pixels += size_t(frame.width) * frame.height;
    return pixels;
}

void CheckWebPAnimationRoundTrip(const Image &image) {
    std::vector<uint8_t> encoded;
    std::string error;
    Image back;
    if (!EncodeWebP(image, EncodeSettingsFor(kWebPFormat), &encoded, &error) || !DecodeWebP(encoded, &back, &error) ||
        back.laterFrames.size() != image.laterFrames.size())
        std::abort();
    for (size_t i = 0; i < image.frameCount(); ++i) {
        const Image &had = i == 0 ? image : image.laterFrames[i - 1];
        const Image &got = i == 0 ? back : back.laterFrames[i - 1];
        if (got.width != had.width || got.height != had.height || got.placement.left != had.placement.left ||
            got.placement.top != had.placement.top || got.placement.disposal != had.placement.disposal ||
            got.placement.blend != had.placement.blend || got.placement.delayMs != had.placement.delayMs)
            std::abort();
        if (!Lossy(had.metadata) && (got.bgr != had.bgr || !SameAlpha(got, had))) std::abort();
    }
}

bool SameText(const std::vector<TextItem> &a, const std::vector<TextItem> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TextItem &x, const TextItem &y) {
        return x.keyword == y.keyword && x.text == y.text;
    });
}

// What a TIFF carries beside its pixels, the same both ways it is read.
bool SameTiffMetadata(const ImageMetadata &a, const ImageMetadata &b) {
    return a.iccProfile == b.iccProfile && a.xmp == b.xmp && a.exif == b.exif && a.photoshop == b.photoshop &&
           a.resolution.unit == b.resolution.unit && a.resolution.x == b.resolution.x &&
           a.resolution.y == b.resolution.y && SameText(a.text, b.text) &&
           Compression(a) == Compression(b) && JpegQualityOf(a) == JpegQualityOf(b);
}

// Where a TIFF (or a TGA) streams, its rows and metadata are those the
// whole-image decoder gave (`decoded`). Where that decoder failed, a row fails with a reason, or
// every row comes: the whole-image decoder also refuses claims that its
// strips' bytes cannot hold.
void CheckRows(ImageFormat format, const std::vector<uint8_t> &bytes, const Image *decoded, size_t mostPixels) {
    BytesInMemory in(bytes);
    RowLayout layout;
    ImageMetadata metadata;
    std::string error;
    std::unique_ptr<RowDecoder> rows = format->decodeRows(in, &layout, &metadata, &error);
    if (rows == nullptr || size_t(layout.width) * layout.height > mostPixels) return;
    if (decoded != nullptr && (layout.width != decoded->width || layout.height != decoded->height ||
                               layout.alpha != !decoded->alpha.empty() ||
                               !SameTiffMetadata(metadata, decoded->metadata)))
        std::abort();
    const size_t width = size_t(layout.width);
    std::vector<uint8_t> bgr(width * 3), alpha(width);
    for (size_t y = 0; y < size_t(layout.height); ++y) {
        if (!rows->NextRow(bgr.data(), layout.alpha ? alpha.data() : nullptr, &error)) {
            if (decoded != nullptr || error.empty()) std::abort();
            return;
        }
        if (decoded == nullptr) continue;
        if (!std::equal(bgr.begin(), bgr.end(), decoded->bgr.begin() + y * width * 3)) std::abort();
        if (layout.alpha && !std::equal(alpha.begin(), alpha.end(), decoded->alpha.begin() + y * width)) std::abort();
    }
}

const Image &FrameOf(const Image &image, size_t index) {
    return index == 0 ? image : image.laterFrames[index - 1];
}

// A single page at the corner, streamed out, gives the whole-image
// encoder's bytes (`whole`); but for a fax page, which the whole-image
// encoder may write as fax again, having seen that every row is still
// bilevel, where rows streamed go as LZW.
void CheckTiffRowEncoder(const Image &image, const std::vector<uint8_t> &whole) {
    if (image.frameCount() != 1 || image.placement.left > 0 || image.placement.top > 0) return;
    const uint16_t coding = Compression(image.metadata);
    if (coding == 2 || coding == 3 || coding == 4 || coding == 32771) return;
    std::vector<uint8_t> streamed;
    BytesToMemory sink(&streamed);
    std::string error;
    const bool alpha = !image.alpha.empty();
    std::unique_ptr<RowEncoder> rows =
        OpenTiffRowEncoder({image.width, image.height, alpha}, image.metadata, EncodeSettingsFor(kTiffFormat), sink, &error);
    if (rows == nullptr) std::abort();
    const size_t width = size_t(image.width);
    for (size_t y = 0; y < size_t(image.height); ++y)
        if (!rows->PutRow(image.bgr.data() + y * width * 3, alpha ? image.alpha.data() + y * width : nullptr, &error))
            std::abort();
    if (!rows->Finish(&error) || streamed != whole) std::abort();
}

// The tags of the EXIF block's first directory that a TIFF page takes come
// back from it as they were (the first of a tag given twice), but where the
// image's own resolution or text items take their place first. A block
// of nothing but Orientation 1, YCbCrPositioning and the resolution is
// not made again.
bool FirstDirectoryKept(const ImageMetadata &had, const ImageMetadata &got) {
    std::vector<ExifField> taken;
    for (const ExifField &f : ExifFirstDirectory(had.exif)) {
        const bool again = std::any_of(taken.begin(), taken.end(), [&](const ExifField &t) { return t.tag == f.tag; });
        if (!TiffTakes(f) || again || IsResolutionTag(f.tag) || (f.type == 2 && !had.text.empty())) continue;
        taken.push_back(f);
    }
    const std::vector<ExifField> back = ExifFirstDirectory(got.exif);
    for (const ExifField &f : taken) {
        const auto same = std::find_if(back.begin(), back.end(), [&](const ExifField &b) {
            return b.tag == f.tag && b.type == f.type && b.text == f.text && b.numbers == f.numbers;
        });
        const bool unsaid = f.tag == kYCbCrPositioningTag || (f.tag == kExifOrientationTag && f.numbers[0] == 1);
        if (same == back.end() && !(got.exif.empty() && unsaid)) return false;
    }
    return true;
}

// A TIFF holds every frame, each with its pixels (exactly, unless it is
// JPEG-compressed again) and its profile (an RGB one), XMP and Photoshop resources; it
// is refused only where JPEG cannot hold a page.
void CheckTiffRoundTrip(const Image &image) {
    bool jpeg = false;
    for (size_t i = 0; i < image.frameCount(); ++i)
        jpeg = jpeg || Compression(FrameOf(image, i).metadata) == 7;
    std::vector<uint8_t> encoded;
    std::string error;
    if (!EncodeTiff(image, EncodeSettingsFor(kTiffFormat), &encoded, &error)) {
        if (jpeg) return;
        std::abort();
    }
    CheckTiffRowEncoder(image, encoded);
    Image back;
    if (!DecodeTiff(encoded, &back, &error) || back.frameCount() != image.frameCount()) std::abort();
    for (size_t i = 0; i < image.frameCount(); ++i) {
        const Image &had = FrameOf(image, i), &got = FrameOf(back, i);
        if (got.width != had.width || got.height != had.height || got.alpha.size() != had.alpha.size()) std::abort();
        if (Compression(had.metadata) != 7 && (got.bgr != had.bgr || got.alpha != had.alpha)) std::abort();
        // The profile only where it fits the pixels the TIFF holds: an RGB
        // one, or a grey one on a page written grey.
        const ProfileColourSpace space = ColourSpaceOf(had.metadata.iccProfile);
        const bool profileFits =
            space == ProfileColourSpace::Rgb ||
            (space == ProfileColourSpace::Grey && WritesGrey(had, EncodeSettingsFor(kTiffFormat).metadata));
        if (got.metadata.iccProfile != (profileFits ? had.metadata.iccProfile : std::vector<uint8_t>()) ||
            got.metadata.xmp != had.metadata.xmp || got.metadata.photoshop != had.metadata.photoshop ||
            !FirstDirectoryKept(had.metadata, got.metadata))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const char *const names[] = {"in.png", "in.bmp", "in.jpg", "in.tga"};
    const std::string name = names[data[0] % 4];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    Image image;
    std::string error;
    // As many pixels as the checks below take on.
    constexpr size_t kMostCheckedPixels = size_t{1} << 22;
    const ImageFormat sniffed = SniffFormat(bytes, name);
    const bool rowsToo = sniffed == &kTiffFormat || sniffed == &kTgaFormat;
    if (!DecodeImage(bytes, name, &image, &error)) {
        if (error.empty()) std::abort();
        if (rowsToo) CheckRows(sniffed, bytes, nullptr, kMostCheckedPixels);
        return 0;
    }
    if (rowsToo) CheckRows(sniffed, bytes, &image, kMostCheckedPixels);
    if (!WellFormed(image)) std::abort();
    for (const Image &frame : image.laterFrames)
        if (!WellFormed(frame) || !frame.laterFrames.empty()) std::abort();
    // A small file may rightly hold a vast image (a lossless WebP of one
    // colour, an animation's canvas): its decoding is what is fuzzed, and
    // the checks that follow would take minutes on it.
    if (PixelsOfAllFrames(image) > kMostCheckedPixels) return 0;
    constexpr size_t kMostReencodedPixels = size_t{1} << 16;
    if (!image.laterFrames.empty() && SniffFormat(bytes, name) == &kWebPFormat &&
        PixelsOfAllFrames(image) <= kMostReencodedPixels)
        CheckWebPAnimationRoundTrip(image);
    const PixelBytes before = image.bgr;
    // The folder stays empty: no settings file, so all channels are inverted.
    WholeImageRows rows(image.width, image.height, image.bgr.data());
    const ExchangeResult result = ExchangeRows(&FilterProc, rows, ProcessTempPrefix(), RowProgress());
    if (result.filterResult != 1 || result.rowsWritten != image.height || result.badCalls != 0) std::abort();
    for (size_t i = 0; i < before.size(); ++i)
        if (image.bgr[i] != 255 - before[i]) std::abort();
    std::vector<uint8_t> encoded;
    if (!EncodeImage(image, &kPngFormat, EncodeSettingsFor(kPngFormat), &encoded, &error) || encoded.empty()) std::abort();
    Image back;
    if (!DecodeImage(encoded, "out.png", &back, &error) || back.width != image.width ||
        back.height != image.height || back.bgr != image.bgr)
        std::abort();
    const bool opaque = std::all_of(image.alpha.begin(), image.alpha.end(), [](uint8_t a) { return a == 255; });
    if (back.alpha.empty() ? !opaque : back.alpha != image.alpha) std::abort();
    const ImageMetadata &had = image.metadata;
    const bool profileFits =
        !had.iccProfile.empty() && ProfileMismatch(had.iccProfile, AllPixelsGrey(image)) == nullptr;
    if (profileFits && back.metadata.iccProfile != had.iccProfile) std::abort();
    if (IsExifBlock(had.exif) && back.metadata.exif != had.exif) std::abort();
    if (back.metadata.xmp != had.xmp.substr(0, had.xmp.find('\0'))) std::abort();
    CheckGifRoundTrip(image);
    size_t framePixels = 0;
    for (size_t i = 0; i < image.frameCount(); ++i)
        framePixels += size_t(FrameOf(image, i).width) * FrameOf(image, i).height;
    if (framePixels <= kMostCheckedPixels) CheckTiffRoundTrip(image);
    constexpr int32_t kMostJpegSide = 65500;  // libjpeg's limit
    if (image.width > kMostJpegSide || image.height > kMostJpegSide) return 0;
    Image again;
    if (!EncodeImage(image, &kJpegFormat, EncodeSettingsFor(kJpegFormat), &encoded, &error) ||
        !DecodeImage(encoded, "out.jpg", &again, &error))
        std::abort();
    // EXIF and XMP each go in one marker segment, where they fit.
    constexpr size_t kOneSegment = 65000;
    const ImageMetadata &kept = again.metadata;
    if ((IsExifBlock(had.exif) && had.exif.size() < kOneSegment && kept.exif != had.exif) ||
        (had.xmp.size() < kOneSegment && had.xmp.find('\0') == std::string::npos && kept.xmp != had.xmp) ||
        kept.photoshop != had.photoshop ||
        (ColourSpaceOf(had.iccProfile) == ProfileColourSpace::Rgb && kept.iccProfile != had.iccProfile))
        std::abort();
    return 0;
}
