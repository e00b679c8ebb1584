// What a format is to the rest of filterhost: one row, which the format's
// own folder declares (how a file of it is recognised, which names it goes
// by, its decoders and encoders, how many pixels a byte of it can hold at
// most, which metadata it has a place for and its own rules for fitting
// it). A format is known by its row: the list of them all is put together
// at the top of the codecs (image_formats.h), and nothing below it names
// one. Formats that are recognised but not read have a row without a
// decoder, so that a message can say what a file is.
#ifndef FILTERHOST_FORMAT_ROW_H
#define FILTERHOST_FORMAT_ROW_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/codecs/model/image.h"
#include "host/codecs/model/metadata_places.h"
#include "host/codecs/model/row_stream.h"

struct ImageFormatRow;
// A format is its row; null: a file of no format known.
using ImageFormat = const ImageFormatRow *;

// What an encoder is asked for beyond the image: the quality of a lossy
// output, and what of the metadata this output may write, decided once an
// output (ChooseMetadata, metadata/metadata_fit.h); the encoder writes what
// the fit of each frame keeps. A choice left as it is writes none.
struct EncodeSettings {
    int quality = 0;  // 1 to 100; 0: the input's own coding, else the format's default
    // --lossless: a format of both codings writes its lossless one (never
    // beside a quality); one with none (JPEG) refuses.
    bool lossless = false;
    MetadataChoice metadata;
};

// Each decoder works on a whole file in memory and is safe on any bytes: on
// failure false with a short reason in *error ("truncated PNG data", ...)
// and *image left unspecified. Codecs keep their state on the stack or in
// the call's own objects, so any number of threads may use them at once.
using ImageDecoder = bool (*)(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
using ImageEncoder = bool (*)(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out,
                              std::string *error);

// What an encoder will choose for an image that its user may not expect,
// a line each, said before it writes: a TIFF fax page that the filter made
// grey or colour goes out as LZW. (A fax page never streams: it goes the
// whole-image way, whose encoder sees every row first.)
using EncodingNotes = std::vector<std::string> (*)(const Image &image);

// `length` bytes at `offset` from the start of the file.
struct SignatureBytes {
    size_t offset = 0;
    const char *bytes = nullptr;
    size_t length = 0;
};
template <size_t N>
constexpr SignatureBytes At(size_t offset, const char (&bytes)[N]) {
    return {offset, bytes, N - 1};
}

// A file has the signature when it holds every part of it (the second part
// may be empty).
struct Signature {
    constexpr Signature() = default;
    constexpr Signature(SignatureBytes firstPart, SignatureBytes secondPart = {})
        : first(firstPart), second(secondPart) {}
    SignatureBytes first, second;
};

// How much of a multi-frame file is read.
enum class FramesRead { All, FirstOnly };

struct ImageFormatRow {
    const char *name;            // in messages: "PNG"
    const char *extensions[3];   // lower case, the one written first; the rest null
    Signature signatures[4];     // any one of them; none: known by its extension alone
    ImageDecoder decode;         // null: recognised, not read
    ImageEncoder encode;         // null: not written
    int64_t mostPixelsPerByte;   // so that a header that claims more is refused
    FramesRead frames;
    bool writesFrames;           // its encoder writes every frame; otherwise the first alone
    uint32_t metadataPlaces;     // MetadataPlace bits: what its encoder writes
    GreyOutput greyOutput;
    // The codecs that stream rows, or null where the format only goes
    // through the whole-image ones; a decoder that streams may still send
    // a file of a variant it does not stream the whole-image way.
    RowDecoderOpener decodeRows;
    RowEncoderOpener encodeRows;
    EncodingNotes notes = nullptr;  // null: nothing to say
    // The format's own rules for fitting a block to it, where the shared
    // ones do not say it all (metadata_places.h); null: none.
    MetadataFitRule fitRule = nullptr;
    // Where the encoder is a part installed apart: null while it is there,
    // else what to install, in a phrase ("the X encoder (package)"), which
    // an output of the format is then refused with before anything is read
    // or written. Null: the encoder is built in.
    const char *(*encoderMissing)() = nullptr;
};

#endif
