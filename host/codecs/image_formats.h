// The one list of the formats filterhost knows, put together from the row
// each format's folder declares. Everything that depends on the format
// (sniffing, dispatch, the names in messages and in the help, the output
// name a batch gives an input) is read from these rows, so a format is
// added as a folder of its own and one line of the list.
#ifndef FILTERHOST_IMAGE_FORMATS_H
#define FILTERHOST_IMAGE_FORMATS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

// Rows are tried in this order, so a format known by its extension alone
// comes after every format with a signature that is read.
const std::vector<ImageFormat> &ImageFormats();

// The format `--out-dir` writes an input in when the input's own name does
// not ask for a format that is written.
extern const ImageFormat kFallbackOutputFormat;

// The format an EXIF block's thumbnail is coded in (metadata/exif_thumbnail.h).
extern const ImageFormat kExifThumbnailFormat;
// The format of whole files inside another's: an icon's PNG-coded entries.
extern const ImageFormat kNestedImageFormat;

// "unknown" for none.
const char *FormatName(ImageFormat format);

// The format a file is, by its signature, or by its name for a format that
// has none; null when neither tells.
ImageFormat SniffFormat(const std::vector<uint8_t> &bytes, const std::string &name);

// The written format that a file's name asks for, or null.
ImageFormat OutputFormatForName(const std::string &name);
// The format, read but not written, that a file's name asks for, or null:
// so that a refusal can name it.
ImageFormat ReadOnlyFormatForName(const std::string &name);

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
// The formats written with every frame: "GIF, TIFF, WebP and AVIF".
std::string FrameKeepingNames();

#endif
