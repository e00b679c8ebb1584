// AVIF written through libheif and its aom encoder: every frame a
// top-level image of its own, the first the primary one (a burst, as a
// phone writes it; an animation's frames as the canvas shows each, their
// timing left out, as a HEIF still has no place for it);
// alpha as an alpha plane; the ICC profile, EXIF and XMP as the fit keeps
// them. An EXIF Orientation other than 1 becomes the image's irot and imir
// boxes, the pixels kept as they are, and the EXIF written says 1, so that
// a reader that follows either shows the picture upright once. 8 bits,
// chroma 4:2:0 unless the input's own coding kept it whole (a 4:4:4 JPEG);
// --lossless writes every pixel exactly (4:4:4 RGB samples).
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <libheif/heif.h>

#include "host/codecs/heif/heif_format.h"
#include "host/codecs/heif/heif_write.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace {

using namespace heif_write;

// aom's speed 5 is libvips' default effort (4, speed 9 - 4).
constexpr int kSpeed = 5;
// aom's threads for one image. Never fewer than 2: aom codes its rows in
// parallel (row-mt) only with 2 or more, and that changes the bytes it
// writes, so one thread would make a file that depends on the machine and
// the batch; beyond 2 the count changes the time alone. At most 8: more
// of them wait on one another more than they code (under Wine, a
// 1600 x 900 photo in 2 tiles: win64 384 ms on 8, 480 on 15; win32 450
// and 502, 439 on 6).
constexpr unsigned kMinThreads = 2;
constexpr unsigned kMaxThreads = 8;
// At most this on its smaller side, an image is coded in 64 x 64
// superblocks rather than aom's 128 x 128 for a still: 4 times as many
// units for the row threads to share (a 1600 x 900 photo has 8 rows of 13
// large ones, which keep no more than about 4 threads busy, and 15 rows of
// 25 small ones), at a like cost in bytes and quality (that photo: 1 %
// fewer bytes, 0.03 dB less). It is the choice aom makes itself for a
// video frame of up to 1080 lines coded on several threads. Such an image
// at least 1024 pixels wide (16 superblocks) is also cut into 2 tiles
// side by side, which aom codes, filters and packs apart: twice the rows
// under way at once, for 0.1 % more bytes and 0.01 dB on that photo. A
// narrower one stays whole: its time is small, and a tile's edges cost it
// more (2.5 % of a 96 x 64 photo's bytes).
constexpr int kSmallSuperblocksUpTo = 1080;
constexpr int kTwoTilesFrom = 1024;

// AVIF images being coded at once in this process, each on its own batch
// worker.
std::atomic<unsigned> codingNow{0};

struct CodingNow {
    CodingNow() { ++codingNow; }
    ~CodingNow() { --codingNow; }
    CodingNow(const CodingNow &) = delete;
    CodingNow &operator=(const CodingNow &) = delete;
};

// The processors shared out among the images being coded: a single file
// takes all of them, a batch whose workers are all coding AVIF takes one
// per worker (the rest of its workers' time is the reading and the
// plug-in's).
unsigned CodingThreads() {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const unsigned sharing = std::max(1u, codingNow.load());
    return std::min(std::max(processors / sharing, kMinThreads), kMaxThreads);
}

bool Failed(const heif_error &status, const char *what, std::string *error) {
    return heif_write::Failed(status, "AVIF", what, error);
}

// Lossless: aom's lossless mode, on 4:4:4 samples that are the RGB
// values themselves (matrix coefficients 0, "identity"), so that a reader
// gets back every pixel exactly; alpha lossless too.
bool Configure(heif_encoder *encoder, const Image &frame, const EncodeSettings &settings, std::string *error) {
    const bool fullChroma =
        settings.lossless || (frame.metadata.coding != nullptr && frame.metadata.coding->FullChroma());
    const bool smallSuperblocks = std::min(frame.width, frame.height) <= kSmallSuperblocksUpTo;
    const bool twoTiles = smallSuperblocks && frame.width >= kTwoTilesFrom;
    const heif_error quality = settings.lossless ? heif_encoder_set_lossless(encoder, 1)
                                                 : heif_encoder_set_lossy_quality(encoder, QualityOf(frame, settings));
    return Failed(quality, "its quality", error) &&
           Failed(heif_encoder_set_parameter_integer(encoder, "speed", kSpeed), "its speed", error) &&
           Failed(heif_encoder_set_parameter_integer(encoder, "threads", static_cast<int>(CodingThreads())),
                  "its threads", error) &&
           (!smallSuperblocks ||
            Failed(heif_encoder_set_parameter_string(encoder, "aom:sb-size", "64"), "its superblocks", error)) &&
           (!twoTiles ||
            Failed(heif_encoder_set_parameter_string(encoder, "aom:tile-columns", "1"), "its tiles", error)) &&
           Failed(heif_encoder_set_parameter_string(encoder, "chroma", fullChroma ? "444" : "420"), "its chroma",
                  error);
}

constexpr HeifCoding kAvifCoding = {"AVIF", heif_compression_AV1, "AV1", Configure};

}  // namespace

bool EncodeAvif(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error) {
    const CodingNow coding;
    return EncodeFrames(image, settings, kAvifCoding, out, error);
}
