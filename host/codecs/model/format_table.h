// The image formats filterhost knows, one row each: how a file of it is
// recognised, which names it goes by, its decoder and encoder, and how many
// pixels a byte of it can hold at most. Everything else that depends on the
// format (sniffing, dispatch, the names in messages and in the help, the
// output name a batch gives an input) is read from this table, so a format
// is added here, as a row and its codec's declarations, and in a file of
// its own. Formats that are recognised but not read have a row without a
// decoder, so that the message can say what a file is.
#ifndef FILTERHOST_FORMAT_TABLE_H
#define FILTERHOST_FORMAT_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/codecs/model/image.h"
#include "host/codecs/model/metadata_places.h"
#include "host/codecs/model/row_stream.h"

enum class ImageFormat { Unknown, Png, Jpeg, Bmp, Gif, Tga, Tiff, WebP, Heif, Ico, Psd };

// The JPEG quality of an image that is not a JPEG's, when none is asked for.
constexpr int kDefaultJpegQuality = 95;

// What an encoder may be asked for beyond the image.
struct EncodeSettings {
    int jpegQuality = 0;  // 1 to 100; 0: a JPEG's own coding, else kDefaultJpegQuality
    bool strip = false;  // write no metadata at all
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
    ImageFormat format;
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
};

bool DecodePng(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodePng(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
std::unique_ptr<RowDecoder> OpenPngRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata, std::string *error);
std::unique_ptr<RowEncoder> OpenPngRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                              const EncodeSettings &settings, ByteSink &out, std::string *error);
bool DecodeJpeg(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeJpeg(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
std::unique_ptr<RowDecoder> OpenJpegRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata, std::string *error);
std::unique_ptr<RowEncoder> OpenJpegRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                               const EncodeSettings &settings, ByteSink &out, std::string *error);
bool DecodeBmp(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeBmp(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
std::unique_ptr<RowDecoder> OpenBmpRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata, std::string *error);
std::unique_ptr<RowEncoder> OpenBmpRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                              const EncodeSettings &settings, ByteSink &out, std::string *error);
bool DecodeGif(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeGif(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
bool DecodeTga(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
std::unique_ptr<RowDecoder> OpenTgaRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata, std::string *error);
bool DecodeTiff(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeTiff(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
std::vector<std::string> TiffEncodingNotes(const Image &image);
std::unique_ptr<RowDecoder> OpenTiffRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata, std::string *error);
std::unique_ptr<RowEncoder> OpenTiffRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                               const EncodeSettings &settings, ByteSink &out, std::string *error);
bool DecodeWebP(const std::vector<uint8_t> &bytes, Image *image, std::string *error);
bool EncodeWebP(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
bool DecodeHeif(const std::vector<uint8_t> &bytes, Image *image, std::string *error);

// What the encoders write: PNG has a place for every block; JPEG for all
// but PNG's colour chunks and text items other than comments; BMP for a
// profile and the resolution alone.
inline constexpr uint32_t kPlaceAll = 0xFFu;
inline constexpr uint32_t kPlacesInJpeg = kPlaceIccProfile | kPlaceExif | kPlaceXmp | kPlacePhotoshop | kPlaceComments |
                                          kPlaceResolution;
// TIFF: the same; of the text, the items its text tags hold are written,
// under the names ImageMagick reads them as (tiff_metadata.h).
inline constexpr uint32_t kPlacesInTiff = kPlacesInJpeg;

// Rows are tried in this order, so a format known by its extension alone
// (TGA) comes after every format with a signature that is read.
//
// The most pixels a byte holds, generously: 1-bit PNG rows deflated at
// zlib's best ratio, JPEG blocks of one flat colour, 1-bit BMP rows (RLE8
// runs of 255 in two bytes), GIF's longest LZW string in a 12-bit code,
// 1-bit TIFF rows in LZW strings of up to some 1300 bytes a code (the
// bytes counted are those its strips or tiles cover), 8-bit RLE TGA runs
// of 128; and WebP's lossless codes, which give a flat image no bits a
// pixel at all, so that a file of a few dozen bytes may hold the largest
// image WebP has (16384 x 16384; webp_codec.cpp bounds lossy frames
// tighter).
inline constexpr ImageFormatRow kImageFormats[] = {
    {ImageFormat::Png, "PNG", {".png"}, {{At(0, "\x89PNG\r\n\x1a\n")}}, DecodePng, EncodePng, 8 * 1032,
     FramesRead::All, false, kPlaceAll, GreyOutput::WhenPixelsAre, OpenPngRows, OpenPngRowEncoder},
    {ImageFormat::Jpeg, "JPEG", {".jpg", ".jpeg"}, {{At(0, "\xFF\xD8\xFF")}}, DecodeJpeg, EncodeJpeg, 4096,
     FramesRead::All, false, kPlacesInJpeg, GreyOutput::Never, OpenJpegRows, OpenJpegRowEncoder},
    {ImageFormat::Bmp, "BMP", {".bmp"}, {{At(0, "BM")}}, DecodeBmp, EncodeBmp, 128, FramesRead::All, false,
     kPlaceIccProfile | kPlaceResolution, GreyOutput::Never, OpenBmpRows, OpenBmpRowEncoder},
    {ImageFormat::Gif, "GIF", {".gif"}, {{At(0, "GIF87a")}, {At(0, "GIF89a")}}, DecodeGif, EncodeGif, 4096,
     FramesRead::All, true, kPlaceComments, GreyOutput::Never, nullptr, nullptr},
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    {ImageFormat::Tiff, "TIFF", {".tif", ".tiff"},
     {{At(0, "II*\0")}, {At(0, "MM\0*")}, {At(0, "II+\0")}, {At(0, "MM\0+")}}, DecodeTiff, EncodeTiff, 8 * 2048,
     FramesRead::All, true, kPlacesInTiff, GreyOutput::Never, OpenTiffRows, OpenTiffRowEncoder, TiffEncodingNotes},
    {ImageFormat::WebP, "WebP", {".webp"}, {{At(0, "RIFF"), At(8, "WEBP")}}, DecodeWebP, EncodeWebP, int64_t{1} << 24,
     FramesRead::All, true, kPlaceIccProfile | kPlaceExif | kPlaceXmp, GreyOutput::Never, nullptr, nullptr},
    // HEIF and AVIF: a flat AV1 image of 8192 x 8192 takes 752 bytes (89 000
    // pixels a byte, more as it grows), and a grid may name one small tile
    // many times over; 2^20 bounds them well above that. The decoder reads
    // the brands: an MP4 video has an ftyp box too.
    {ImageFormat::Heif, "HEIF/AVIF", {".heic", ".heif", ".avif"}, {{At(4, "ftyp")}}, DecodeHeif, nullptr,
     int64_t{1} << 20, FramesRead::All, false, 0, GreyOutput::Never, nullptr, nullptr},
    {ImageFormat::Tga, "TGA", {".tga"}, {}, DecodeTga, nullptr, 64, FramesRead::All, false, 0, GreyOutput::Never,
     OpenTgaRows, nullptr},
    {ImageFormat::Ico, "ICO", {".ico"}, {{At(0, "\0\0\1\0")}}, nullptr, nullptr, 0, FramesRead::All, false, 0,
     GreyOutput::Never, nullptr, nullptr},
    {ImageFormat::Psd, "PSD", {".psd"}, {{At(0, "8BPS")}}, nullptr, nullptr, 0, FramesRead::All, false, 0,
     GreyOutput::Never, nullptr, nullptr},
};

// The format `--out-dir` writes an input in when the input's own name does
// not ask for a format that is written.
inline constexpr ImageFormat kFallbackOutputFormat = ImageFormat::Png;

// The row of a format, or null for Unknown.
const ImageFormatRow *FormatRow(ImageFormat format);

// "unknown" for Unknown.
const char *FormatName(ImageFormat format);

// The format a file is, by its signature, or by its name for a format that
// has none; Unknown when neither tells.
ImageFormat SniffFormat(const std::vector<uint8_t> &bytes, const std::string &name);

// The written format that a file's name asks for, or Unknown.
ImageFormat OutputFormatForName(const std::string &name);

// `name` with the extension of kFallbackOutputFormat in place of its own,
// unless its own asks for a written format already.
std::string OutputNameFor(const std::string &name);

// Lists for messages, in table order: "PNG, JPEG, BMP, GIF and TGA".
std::string ReadFormatNames();
std::string WrittenFormatNames();
std::string UnreadFormatNames();
// ".png, .jpg, .jpeg or .bmp"
std::string WrittenExtensions();
// The extensions of the formats read but not written: ".gif or .tga".
std::string ReadOnlyExtensions();
// The formats of which only the first frame is read: "GIF".
std::string FirstFrameOnlyNames();
// The formats written with every frame: "GIF, TIFF and WebP".
std::string FrameKeepingNames();

#endif
