// GIF through giflib: the first frame, on the logical screen as a viewer
// shows it. Pixels the frame leaves uncovered, and those of its transparent
// colour, are transparent. Comment extensions before the frame become text
// items "Comment".
#include <algorithm>
#include <memory>

#include <gif_lib.h>

#include "host/codecs/format_table.h"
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

// Skips the records before the first image, noting its transparent colour
// and keeping the comments.
bool FindFirstImage(GifFileType *file, int *transparent, ImageMetadata *metadata, std::string *error) {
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
        std::string comment;
        while (extension != nullptr) {
            if (code == COMMENT_EXT_FUNC_CODE) comment.append(extension + 1, extension + 1 + extension[0]);
            if (DGifGetExtensionNext(file, &extension) == GIF_ERROR) {
                *error = ReadError(file->Error);
                return false;
            }
        }
        if (code == COMMENT_EXT_FUNC_CODE) AddComment(comment, metadata);
    }
}

// The frame's rows in file order: top to bottom, or in the four passes of
// an interlaced frame.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
    return order;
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

    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    for (int row : RowOrder(frame.Height, frame.Interlace)) {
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
        }
    }
    return true;
}
