// Netpbm, written here at 8 bits (maxval 255): PPM as P6, PGM as P5 and
// PAM as P7, the PAM grey when every pixel is (GRAYSCALE) and with its
// alpha when the image has one (_ALPHA). The first frame alone: these
// files have no place for an animation's timing or offsets.
#include <string>

#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/netpbm/netpbm_format.h"

namespace {

void Put(std::vector<uint8_t> *out, const std::string &text) { out->insert(out->end(), text.begin(), text.end()); }

std::string Size(const Image &image) { return std::to_string(image.width) + " " + std::to_string(image.height); }

// Netpbm's own ppmtopgm weights, in integers: (299 R + 587 G + 114 B) / 1000,
// rounded.
uint8_t Luma(const uint8_t *bgr) { return static_cast<uint8_t>((114u * bgr[0] + 587u * bgr[1] + 299u * bgr[2] + 500u) / 1000u); }

std::vector<std::string> AlphaNote(const Image &image, const char *format) {
    if (image.alpha.empty()) return {};
    return {std::string("alpha left out: ") + format + " holds none (PAM keeps it)"};
}

}  // namespace

bool EncodePpm(const Image &image, const EncodeSettings &, std::vector<uint8_t> *out, std::string *) {
    out->clear();
    Put(out, "P6\n" + Size(image) + "\n255\n");
    const size_t n = size_t(image.width) * image.height;
    out->reserve(out->size() + 3 * n);
    const uint8_t *p = image.bgr.data();
    for (size_t i = 0; i < n; ++i, p += 3) out->insert(out->end(), {p[2], p[1], p[0]});
    return true;
}

bool EncodePgm(const Image &image, const EncodeSettings &, std::vector<uint8_t> *out, std::string *) {
    out->clear();
    Put(out, "P5\n" + Size(image) + "\n255\n");
    const size_t n = size_t(image.width) * image.height;
    out->reserve(out->size() + n);
    const uint8_t *p = image.bgr.data();
    for (size_t i = 0; i < n; ++i, p += 3) out->push_back(p[0] == p[1] && p[0] == p[2] ? p[0] : Luma(p));
    return true;
}

bool EncodePam(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *) {
    const bool grey = WritesGrey(image, settings.metadata), alpha = !image.alpha.empty();
    const int depth = (grey ? 1 : 3) + (alpha ? 1 : 0);
    out->clear();
    Put(out, "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) + "\nDEPTH " +
                 std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " + (grey ? "GRAYSCALE" : "RGB") +
                 (alpha ? "_ALPHA" : "") + "\nENDHDR\n");
    const size_t n = size_t(image.width) * image.height;
    out->reserve(out->size() + depth * n);
    const uint8_t *p = image.bgr.data();
    for (size_t i = 0; i < n; ++i, p += 3) {
        if (grey) out->push_back(p[0]);
        else out->insert(out->end(), {p[2], p[1], p[0]});
        if (alpha) out->push_back(image.alpha[i]);
    }
    return true;
}

std::vector<std::string> PpmEncodingNotes(const Image &image) { return AlphaNote(image, "PPM"); }

std::vector<std::string> PgmEncodingNotes(const Image &image) {
    std::vector<std::string> notes = AlphaNote(image, "PGM");
    if (!AllPixelsGrey(image)) notes.push_back("colour made grey (0.299 R + 0.587 G + 0.114 B): PGM holds grey alone");
    return notes;
}
