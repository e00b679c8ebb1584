// How filterhost writes a PNG, shared by the whole-image encoder
// (png_encoder.cpp) and the one that streams rows (png_row_encoder.cpp), so
// that both write the same bytes: zlib level 7 and adaptive filtering as
// ImageMagick writes by default, deflated in parts on the kept threads
// (host/codecs/shared/parallel_work.h). The
// parts are cut at fixed row counts, whatever the number of threads, so the
// bytes written are the same on every machine; each part starts from the
// previous part's last 32 KiB as its dictionary, which keeps the size of
// one stream. The metadata chunks (png_chunks.cpp) come between the header
// and the image data.
#ifndef FILTERHOST_PNG_IMAGE_DATA_H
#define FILTERHOST_PNG_IMAGE_DATA_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/png/png_format.h"

// The layout a PNG is written in: grey or colour, with alpha or without.
struct PngLayout {
    bool grey = true;
    bool alpha = false;
    int channels() const { return (grey ? 1 : 3) + (alpha ? 1 : 0); }
};

// One row in PNG's sample order (grey or red, green, blue; then alpha)
// from the plug-in's blue-green-red and alpha. Grey takes the blue sample.
void PackPngRow(const uint8_t *bgr, const uint8_t *alpha, size_t width, PngLayout layout, uint8_t *out);

// The signature, IHDR and, unless stripped, the metadata chunks (the
// profile only when it fits the layout).
void PutPngHead(int32_t width, int32_t height, PngLayout layout, const ImageMetadata &metadata,
                const EncodeSettings &settings, std::vector<uint8_t> *out);

// Rows packed as above become the image data and IEND, written to `out` as
// the parts are deflated, in order. Rows wait, packed, in the parts of a
// batch, as many as run at once (a few MB each, whatever the image's
// height); the batch is deflated and written when it is full, or at the end.
class PngImageDataWriter {
public:
    // `batchParts`: the parts deflated at once (by default, as many as
    // MostParallelParts); the bytes are the same whatever it is.
    PngImageDataWriter(size_t width, size_t height, PngLayout layout, ByteSink &out, size_t batchParts = 0);
    ~PngImageDataWriter();
    PngImageDataWriter(const PngImageDataWriter &) = delete;
    PngImageDataWriter &operator=(const PngImageDataWriter &) = delete;

    // False with the reason in *error when the output failed or memory ran out.
    bool PutRow(const uint8_t *packed, std::string *error);
    // After the last row.
    bool Finish(std::string *error);

    struct Part;

private:
    void StartPart();
    bool SendPart(std::string *error);
    bool WriteBatch(std::string *error);
    bool WriteStream(const uint8_t *bytes, size_t n, bool last, std::string *error);
    bool WriteImageChunk(const uint8_t *bytes, size_t n, std::string *error);
    static bool Written(bool ok, std::string *error);

    const size_t rowBytes_;  // packed, without the filter type
    const size_t height_;
    const size_t rowsPerPart_;
    const size_t batchParts_;
    const size_t dictionaryRows_;  // filtered rows that hold deflate's dictionary
    const int pixelBytes_;
    ByteSink &out_;
    size_t row_ = 0;
    std::unique_ptr<Part> filling_;
    std::vector<uint8_t> recent_;  // the last rows packed before the part being filled, for its context
    std::vector<std::unique_ptr<Part>> batch_;  // filled, waiting to be deflated
    std::vector<uint8_t> stream_;  // zlib stream bytes not yet in an IDAT
    unsigned long adler_ = 1;
};

#endif
