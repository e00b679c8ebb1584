// TIFF's own rules for fitting metadata to a page: of the text items, those
// its text tags hold are written (the others are named as left out), of
// an EXIF block what the page's own directory cannot hold is named, and
// a TIFF page's georeferencing is kept.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/codecs/metadata/comments.h"
#include "host/codecs/metadata/exif_first_directory.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/tiff/tiff_coding.h"
#include "host/codecs/tiff/tiff_exif_places.h"
#include "host/codecs/tiff/tiff_format.h"
#include "host/codecs/tiff/tiff_text_tags.h"

namespace {

// The resolution an EXIF block's first directory states, per inch, or 0.
double ExifDpi(const std::vector<ExifField> &fields, uint16_t tag) {
    uint32_t unit = 2;  // inches, EXIF's default
    double value = 0;
    for (const ExifField &f : fields) {
        if (!TiffTakes(f)) continue;
        if (f.tag == kExifResolutionUnitTag) unit = f.numbers[0];
        if (f.tag == tag) value = static_cast<double>(f.numbers[0]) / f.numbers[1];
    }
    return unit == 3 ? value * 2.54 : unit == 2 ? value : 0;
}

double Dpi(const Resolution &r, uint32_t value) {
    switch (r.unit) {
        case ResolutionUnit::PerInch: return value;
        case ResolutionUnit::PerCentimetre: return value * 2.54;
        case ResolutionUnit::PerMetre: return value * 0.0254;
        default: return 0;
    }
}

// What of an EXIF block a TIFF page cannot hold, as the encoder writes it
// (tiff_metadata.h): the first directory's tags without a place
// in the page's directory, a description where a comment holds that tag,
// a resolution where the image's own differs, and the thumbnail.
void ExifLeftOutOfTiff(const ImageMetadata &m, std::vector<BlockLeftOut> *left) {
    const std::vector<ExifField> fields = ExifFirstDirectory(m.exif);
    std::string noPlace;
    std::vector<BlockLeftOut> overridden;
    for (const ExifField &f : fields) {
        if (f.tag == kExifPointerTag || f.tag == kGpsPointerTag) continue;
        if (!TiffTakes(f)) {
            noPlace += (noPlace.empty() ? "" : ", ") + ExifTagName(f.tag);
            continue;
        }
        // A text item written to the same tag comes first (tiff_metadata.h).
        for (const TiffTextTag &t : kTiffTextTags) {
            if (t.tag != f.tag) continue;
            const std::string written = TiffTagText(m.text, t);
            if (!written.empty() && written != f.text)
                overridden.push_back({"EXIF " + ExifTagName(f.tag),
                                      (t.tag == kExifImageDescriptionTag ? std::string("the comment")
                                                                         : "the text item " + std::string(t.keyword)) +
                                          " holds TIFF's " + ExifTagName(f.tag)});
        }
    }
    if (!noPlace.empty()) left->push_back({"EXIF " + noPlace, "no place in TIFF"});
    left->insert(left->end(), overridden.begin(), overridden.end());
    const Resolution &r = m.resolution;
    const double exifX = ExifDpi(fields, kExifXResolutionTag), exifY = ExifDpi(fields, kExifYResolutionTag);
    const auto differs = [](double a, double b) { return std::fabs(a - b) > 0.005 * std::max(a, b); };
    if (r.unit != ResolutionUnit::None && exifX > 0 && exifY > 0 &&
        (differs(exifX, Dpi(r, r.x)) || differs(exifY, Dpi(r, r.y))))
        left->push_back({"EXIF resolution", "the image's own is written"});
    if (HasSecondDirectory(m.exif)) left->push_back({"EXIF thumbnail", "no place in TIFF"});
}

// TIFF has a tag for some text items besides the comment (tiff:artist,
// tiff:make, ...): those are written, the others left out by name.
void FitTextToTiff(const ImageMetadata &m, MetadataFit *fit) {
    std::string noPlace;
    bool some = false;
    for (const TextItem &item : m.text) {
        if (IsComment(item)) continue;
        if (TiffTextTagFor(item.keyword) != nullptr) {
            some = true;
        } else if (noPlace.find(item.keyword) == std::string::npos) {
            noPlace += (noPlace.empty() ? "" : ", ") + item.keyword;
        }
    }
    if (some) fit->kept |= kPlaceOtherText;
    if (!noPlace.empty()) fit->leftOut.push_back({some ? "text " + noPlace : std::string("text"), "no place in TIFF"});
}

}  // namespace

bool FitToTiff(MetadataPlace place, const ImageMetadata &metadata, MetadataFit *fit) {
    // A TIFF page's georeferencing goes to the page written from it.
    if (place == kPlaceFormatOwn) {
        const TiffCoding *coding = CodingOf<TiffCoding>(metadata);
        if (coding == nullptr || coding->geo.Count() == 0) return false;
        fit->kept |= kPlaceFormatOwn;
        return true;
    }
    if (place == kPlaceOtherText) {
        FitTextToTiff(metadata, fit);
        return true;
    }
    // TIFF keeps an EXIF block, less what its own directory cannot hold.
    if (place == kPlaceExif && IsExifBlock(metadata.exif)) {
        ExifLeftOutOfTiff(metadata, &fit->leftOut);
        fit->kept |= kPlaceExif;
        return true;
    }
    return false;
}
