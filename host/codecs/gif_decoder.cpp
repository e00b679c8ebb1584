// GIF through giflib: the first frame, on the logical screen as a viewer
// shows it. Pixels the frame leaves uncovered, and those of its transparent
// colour, are transparent. Comment extensions before the frame become text
// items "Comment".
#include <algorithm>
#include <memory>

#include <gif_lib.h>

#include "host/codecs/format_table.h"
#include "host/codecs/gif_rows.h"
#include "host/codecs/image_limits.h"
#include "host/codecs/latin1.h"

namespace {

struct Source {
    const std::vector<uint8_t> *bytes;
    size_t position = 0;
};

int ReadFromMemory(GifFileType *file, GifByteType *into, int wanted) {
    auto *source = static_cast<Source *>(file->UserData);
    const size_t left = source->bytes->size() - source->position;
    const size_t n = wanted < 0 ? 0 : std::min(left, static_cast<size_t>(wanted));
    std::copy_n(source->bytes->data() + source->position, n, into);
    source->position += n;
    return static_cast<int>(n);
}

struct FileCloser {
    void operator()(GifFileType *file) const {
        int ignored = 0;
        DGifCloseFile(file, &ignored);
    }
};
using GifFile = std::unique_ptr<GifFileType, FileCloser>;

std::string ReadError(int code) {
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return "truncated GIF data";
    const char *reason = GifErrorString(code);
    return std::string("corrupt GIF data (") + (reason ? reason : "unknown error") + ")";
}

// The transparent colour a graphic control extension names, or -1.
int TransparentIndex(const GifByteType *extension) {
    if (extension == nullptr || extension[0] < 4) return -1;
    return (extension[1] & 1) ? extension[4] : -1;
}

// GIF asks for 7-bit ASCII in comments; writers put UTF-8 or a code page
// there. UTF-8 stays as it is, anything else is taken as Latin-1.
void AddComment(const std::string &bytes, ImageMetadata *metadata) {
    metadata->text.push_back({"Comment", IsUtf8(bytes) ? bytes : Latin1ToUtf8(bytes)});
}

// The delay a graphic control extension names, or -1.
int DelayOf(const GifByteType *extension) {
    if (extension == nullptr || extension[0] < 4) return -1;
    return extension[2] | extension[3] << 8;
}

// An application extension for the loop count (its sub-block 1 follows).
bool NamesLoop(const GifByteType *extension) {
    return extension != nullptr && extension[0] == 11 &&
           (std::equal(extension + 1, extension + 12, "NETSCAPE2.0") ||
            std::equal(extension + 1, extension + 12, "ANIMEXTS1.0"));
}

// True when nothing but extensions follows the frame read: only then do
// its delay and loop count describe the whole file.
bool NoMoreFrames(GifFileType *file) {
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(file, &record) == GIF_ERROR) return false;
        if (record == TERMINATE_RECORD_TYPE) return true;
        if (record != EXTENSION_RECORD_TYPE) return false;
        int code = 0;
        GifByteType *extension = nullptr;
        if (DGifGetExtension(file, &code, &extension) == GIF_ERROR) return false;
        while (extension != nullptr)
            if (DGifGetExtensionNext(file, &extension) == GIF_ERROR) return false;
    }
}

// What a GIF written from this frame keeps: its colour table and settings;
// the pixels' indices are filled in as they are read.
void KeepCoding(const GifFileType &file, const ColorMapObject &colours, int transparent, Image *image) {
    GifCoding &coding = image->metadata.gifCoding;
    coding.present = true;
    for (int i = 0; i < colours.ColorCount; ++i)
        coding.palette.insert(coding.palette.end(),
                              {colours.Colors[i].Red, colours.Colors[i].Green, colours.Colors[i].Blue});
    coding.transparentIndex = transparent;
    coding.interlaced = file.Image.Interlace;
    coding.background = file.SBackGroundColor;
    coding.indices.assign(image->bgr.size() / 3, static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
}

// Skips the records before the first image, noting its transparent colour,
// its delay and loop count, and keeping the comments.
bool FindFirstImage(GifFileType *file, int *transparent, ImageMetadata *metadata, std::string *error) {
    GifCoding *coding = &metadata->gifCoding;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(file, &record) == GIF_ERROR) {
            *error = ReadError(file->Error);
            return false;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) return true;
        if (record == TERMINATE_RECORD_TYPE) {
            *error = "corrupt GIF data (no image in the file)";
            return false;
        }
        if (record != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType *extension = nullptr;
        if (DGifGetExtension(file, &code, &extension) == GIF_ERROR) {
            *error = ReadError(file->Error);
            return false;
        }
        if (code == GRAPHICS_EXT_FUNC_CODE) *transparent = TransparentIndex(extension);
        if (code == GRAPHICS_EXT_FUNC_CODE) coding->delay = DelayOf(extension);
        const bool loops = code == APPLICATION_EXT_FUNC_CODE && NamesLoop(extension);
        std::string comment;
        while (extension != nullptr) {
            if (code == COMMENT_EXT_FUNC_CODE) comment.append(extension + 1, extension + 1 + extension[0]);
            if (DGifGetExtensionNext(file, &extension) == GIF_ERROR) {
                *error = ReadError(file->Error);
                return false;
            }
            if (loops && extension != nullptr && extension[0] >= 3 && extension[1] == 1)
                coding->loopCount = extension[2] | extension[3] << 8;
        }
        if (code == COMMENT_EXT_FUNC_CODE) AddComment(comment, metadata);
    }
}

// The screen descriptor and global colour table come first; giflib calls a
// file cut short within them a missing descriptor.
bool ScreenCutShort(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 13) return true;
    const uint8_t flags = bytes[10];
    const size_t table = (flags & 0x80) ? size_t{3} << ((flags & 7) + 1) : 0;
    return bytes.size() < 13 + table;
}

}  // namespace

bool DecodeGif(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    Source source{&bytes};
    int code = 0;
    GifFile file(DGifOpen(&source, ReadFromMemory, &code));
    if (!file) {
        *error = code == D_GIF_ERR_READ_FAILED || ScreenCutShort(bytes) ? "truncated GIF data" : ReadError(code);
        return false;
    }
    int transparent = -1;
    ImageMetadata metadata;
    if (!FindFirstImage(file.get(), &transparent, &metadata, error)) return false;
    if (DGifGetImageDesc(file.get()) == GIF_ERROR) {
        *error = ReadError(file->Error);
        return false;
    }
    const GifImageDesc &frame = file->Image;
    const ColorMapObject *colours = frame.ColorMap ? frame.ColorMap : file->SColorMap;
    if (colours == nullptr || colours->ColorCount <= 0) {
        *error = "corrupt GIF data (no colour table)";
        return false;
    }
    const int64_t width = std::max<int64_t>(file->SWidth, int64_t{frame.Left} + frame.Width);
    const int64_t height = std::max<int64_t>(file->SHeight, int64_t{frame.Top} + frame.Height);
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
        *error = "corrupt GIF data (empty frame)";
        return false;
    }
    if (!AcceptDimensions(ImageFormat::Gif, width, height, bytes.size(), error)) return false;
    const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width == width && frame.Height == height;
    const bool alpha = transparent >= 0 || !covers;
    AllocateImage(static_cast<int32_t>(width), static_cast<int32_t>(height), alpha ? 4 : 3, image);
    if (!covers) std::fill(image->alpha.begin(), image->alpha.end(), 0);
    image->metadata = std::move(metadata);
    KeepCoding(*file, *colours, transparent, image);
    uint8_t *indices = image->metadata.gifCoding.indices.data();

    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    for (int row : GifRowOrder(frame.Height, frame.Interlace)) {
        if (DGifGetLine(file.get(), line.data(), frame.Width) == GIF_ERROR) {
            *error = ReadError(file->Error);
            return false;
        }
        const size_t first = static_cast<size_t>(frame.Top + row) * static_cast<size_t>(width) + frame.Left;
        for (int x = 0; x < frame.Width; ++x) {
            // An index past the colour table takes its first colour.
            const int index = line[x] < colours->ColorCount ? line[x] : 0;
            const GifColorType &c = colours->Colors[index];
            uint8_t *out = image->bgr.data() + (first + x) * 3;
            out[0] = c.Blue;
            out[1] = c.Green;
            out[2] = c.Red;
            if (alpha) image->alpha[first + x] = line[x] == transparent ? 0 : 255;
            indices[first + x] = static_cast<uint8_t>(index);
        }
    }
    if (!NoMoreFrames(file.get())) image->metadata.gifCoding.loopCount = image->metadata.gifCoding.delay = -1;
    return true;
}
