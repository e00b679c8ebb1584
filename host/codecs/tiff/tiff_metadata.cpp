#include "host/codecs/tiff/tiff_metadata.h"

#include <math.h>

#include <algorithm>
#include <string>

#include "host/codecs/metadata/comments.h"
#include "host/codecs/metadata/exif_first_directory.h"
#include "host/codecs/metadata/latin1.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/metadata/photoshop_resources.h"
#include "host/codecs/tiff/tiff_coding.h"
#include "host/codecs/tiff/tiff_exif_places.h"
#include "host/codecs/tiff/tiff_text_tags.h"
#include "host/codecs/shared/jpeg_table_quality.h"
#include "host/codecs/tiff/tiff_exif.h"

namespace {

std::vector<uint8_t> ByteTag(TIFF *tiff, ttag_t tag) {
    uint32_t count = 0;
    void *data = nullptr;
    if (TIFFGetField(tiff, tag, &count, &data) != 1 || data == nullptr || count == 0) return {};
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    return std::vector<uint8_t>(bytes, bytes + count);
}

void ReadText(TIFF *tiff, ImageMetadata *metadata) {
    for (const TiffTextTag &t : kTiffTextTags) {
        const char *value = nullptr;
        if (TIFFGetField(tiff, t.tag, &value) != 1 || value == nullptr || *value == '\0') continue;
        const std::string text(value);
        metadata->text.push_back({t.keyword, IsUtf8(text) ? text : Latin1ToUtf8(text)});
    }
}

uint32_t WholeDensity(float value) {
    if (!(value > 0.0f) || value >= 4294967295.0f) return 0;
    return static_cast<uint32_t>(lroundf(value) > 0 ? lroundf(value) : 1);
}

bool IsWhole(float value) { return fabsf(value - roundf(value)) < 1e-3f; }

void ReadResolution(TIFF *tiff, Resolution *resolution) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) != 1 || TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) != 1) return;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // A density per centimetre with a fraction (a BMP's or PNG's pixels per
    // metre, written here) is read back per metre, so that it comes back as
    // it was.
    if (unit == RESUNIT_CENTIMETER && (!IsWhole(x) || !IsWhole(y)) && x < 4e7f && y < 4e7f) {
        const uint32_t perMetreX = WholeDensity(x * 100.0f), perMetreY = WholeDensity(y * 100.0f);
        if (perMetreX == 0 || perMetreY == 0) return;
        *resolution = {ResolutionUnit::PerMetre, perMetreX, perMetreY};
        return;
    }
    const uint32_t wholeX = WholeDensity(x), wholeY = WholeDensity(y);
    if (wholeX == 0 || wholeY == 0) return;
    resolution->unit = unit == RESUNIT_CENTIMETER ? ResolutionUnit::PerCentimetre
                       : unit == RESUNIT_NONE     ? ResolutionUnit::Aspect
                                                  : ResolutionUnit::PerInch;
    resolution->x = wholeX;
    resolution->y = wholeY;
}

// The tables of a JPEG-compressed page: in JPEGTables, or else at the
// start of its first strip or tile.
int JpegQuality(TIFF *tiff) {
    const int quality = QualityOfTables(ByteTag(tiff, TIFFTAG_JPEGTABLES));
    if (quality != 0 || TIFFNumberOfStrips(tiff) == 0) return quality;
    const uint64_t stored = std::min<uint64_t>(TIFFGetStrileByteCount(tiff, 0), 64 * 1024);
    std::vector<uint8_t> start(static_cast<size_t>(stored));
    const tmsize_t read = TIFFIsTiled(tiff) ? TIFFReadRawTile(tiff, 0, start.data(), static_cast<tmsize_t>(stored))
                                            : TIFFReadRawStrip(tiff, 0, start.data(), static_cast<tmsize_t>(stored));
    if (read <= 0) return 0;
    start.resize(static_cast<size_t>(read));
    return QualityOfTables(start);
}

std::shared_ptr<const TiffCoding> ReadCoding(TIFF *tiff) {
    uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
        compression == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
    auto coding = std::make_shared<TiffCoding>();
    coding->compression = compression;
    coding->predictor = predictor == PREDICTOR_HORIZONTAL;
    coding->jpegQuality = compression == COMPRESSION_JPEG ? JpegQuality(tiff) : 0;
    coding->geo = ReadTiffGeoTags(tiff);
    return coding;
}

// The page's EXIF and GPS directories, with its own Orientation, Make,
// Model and the rest, as the block the other formats carry.
void ReadExif(TIFF *tiff, ByteSource &file, ImageMetadata *metadata) {
    uint64_t exif = 0, gps = 0;
    TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif);
    TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps);
    bool fits = true;
    ExifBlockFromTiff(file, TIFFCurrentDirOffset(tiff), exif, gps, &metadata->exif, &fits);
    if (!fits) metadata->leftOut.push_back("EXIF left out: its directory does not fit in the file");
}

bool SetBytes(TIFF *tiff, ttag_t tag, const void *data, size_t size) {
    if (size == 0) return true;
    if (size > UINT32_MAX) return false;
    return TIFFSetField(tiff, tag, static_cast<uint32_t>(size), data) == 1;
}

bool WriteResolution(TIFF *tiff, const Resolution &r) {
    if (r.unit == ResolutionUnit::None || r.x == 0 || r.y == 0) return true;
    float x = static_cast<float>(r.x), y = static_cast<float>(r.y);
    uint16_t unit = RESUNIT_INCH;
    switch (r.unit) {
        case ResolutionUnit::Aspect: unit = RESUNIT_NONE; break;
        case ResolutionUnit::PerCentimetre: unit = RESUNIT_CENTIMETER; break;
        case ResolutionUnit::PerMetre: unit = RESUNIT_CENTIMETER, x /= 100.0f, y /= 100.0f; break;
        default: break;
    }
    return TIFFSetField(tiff, TIFFTAG_XRESOLUTION, x) == 1 && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, y) == 1 &&
           TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit) == 1;
}

// The tags of the EXIF block's first directory that a TIFF page holds,
// each as the block has it (the first of a tag given twice), where the
// page has not got it already: the image's own resolution and text items
// (a JPEG's comment is the ImageDescription) come first. The metadata
// listing follows the same rule (metadata_fit.h).
bool WriteExifFirstDirectory(TIFF *tiff, const ImageMetadata &m) {
    std::vector<uint16_t> written;
    for (const ExifField &field : ExifFirstDirectory(m.exif)) {
        if (!TiffTakes(field) || std::find(written.begin(), written.end(), field.tag) != written.end()) continue;
        if (IsResolutionTag(field.tag) && m.resolution.unit != ResolutionUnit::None) continue;
        written.push_back(field.tag);
        const char *text = nullptr;
        int set = 1;
        switch (field.type) {
            case 2:
                if (TIFFGetField(tiff, field.tag, &text) == 1) continue;
                set = TIFFSetField(tiff, field.tag, field.text.c_str());
                break;
            case 3: set = TIFFSetField(tiff, field.tag, static_cast<uint16_t>(field.numbers[0])); break;
            case 5:
                set = TIFFSetField(tiff, field.tag,
                                   static_cast<double>(field.numbers[0]) / static_cast<double>(field.numbers[1]));
                break;
            default: continue;
        }
        if (set != 1) return false;
    }
    return true;
}

// Each text tag once: items of the same keyword (several comments) are
// joined a line each.
bool WriteText(TIFF *tiff, const std::vector<TextItem> &text) {
    for (const TiffTextTag &t : kTiffTextTags) {
        const std::string joined = TiffTagText(text, t);
        if (!joined.empty() && TIFFSetField(tiff, t.tag, joined.c_str()) != 1) return false;
    }
    return true;
}

}  // namespace

void ReadTiffMetadata(TIFF *tiff, ByteSource &file, ImageMetadata *metadata) {
    metadata->iccProfile = ByteTag(tiff, TIFFTAG_ICCPROFILE);
    const std::vector<uint8_t> xmp = ByteTag(tiff, TIFFTAG_XMLPACKET);
    metadata->xmp.assign(xmp.begin(), xmp.end());
    metadata->photoshop = ByteTag(tiff, TIFFTAG_PHOTOSHOP);
    if (metadata->photoshop.empty()) {
        const std::vector<uint8_t> iptc = ByteTag(tiff, TIFFTAG_RICHTIFFIPTC);
        if (!iptc.empty() && !PhotoshopResourcesOf(iptc, &metadata->photoshop))
            metadata->leftOut.push_back("IPTC left out: its tag holds neither IPTC records nor Photoshop resources");
    }
    ReadExif(tiff, file, metadata);
    ReadText(tiff, metadata);
    ReadResolution(tiff, &metadata->resolution);
    metadata->coding = ReadCoding(tiff);
}

bool WriteTiffMetadata(TIFF *tiff, const ImageMetadata &m, const EncodeSettings &settings, bool grey) {
    // A profile only where it fits the pixels written.
    const MetadataFit fit = FitMetadata(m, grey, settings.metadata);
    std::vector<uint8_t> iptc;
    if (fit.Keeps(kPlacePhotoshop) && FindIptc(m.photoshop, &iptc)) {
        // IPTC on its own as well, as ImageMagick writes it, padded to the
        // whole LONGs that readers of the tag expect.
        iptc.resize((iptc.size() + 3) / 4 * 4, 0);
        if (!SetBytes(tiff, TIFFTAG_RICHTIFFIPTC, iptc.data(), iptc.size())) return false;
    }
    const bool text = fit.Keeps(kPlaceComments) || fit.Keeps(kPlaceOtherText);
    const TiffCoding *coding = CodingOf<TiffCoding>(m);
    return (!fit.Keeps(kPlaceFormatOwn) || coding == nullptr || WriteTiffGeoTags(tiff, coding->geo)) &&
           (!fit.Keeps(kPlaceIccProfile) || SetBytes(tiff, TIFFTAG_ICCPROFILE, m.iccProfile.data(), m.iccProfile.size())) &&
           (!fit.Keeps(kPlaceXmp) || SetBytes(tiff, TIFFTAG_XMLPACKET, m.xmp.data(), m.xmp.size())) &&
           (!fit.Keeps(kPlacePhotoshop) || SetBytes(tiff, TIFFTAG_PHOTOSHOP, m.photoshop.data(), m.photoshop.size())) &&
           (!fit.Keeps(kPlaceResolution) || WriteResolution(tiff, m.resolution)) && (!text || WriteText(tiff, m.text)) &&
           (!fit.Keeps(kPlaceExif) || WriteExifFirstDirectory(tiff, m));
}
