// GIF through giflib: every frame as the file stores it, each its own
// rectangle with its place on the logical screen, its delay and disposal,
// its colour table and indices (so that a GIF written from it keeps them)
// and its transparent colour as alpha 0. The logical screen, grown where a
// frame reaches past it, is the animation's canvas; the NETSCAPE2.0 (or
// ANIMEXTS1.0) loop count and the background colour go with it. Comment
// extensions, wherever they stand, become the first frame's text items
// "Comment".
//
// The file is read twice: once for the frames' sizes alone, skipping their
// pixel data, so that a file whose frames are too many or too large
// together fails before any of them is allocated; then for the pixels.
#include <algorithm>
#include <memory>

#include <gif_lib.h>

#include "host/codecs/metadata/comments.h"
#include "host/codecs/gif/gif_coding.h"
#include "host/codecs/gif/gif_format.h"
#include "host/codecs/gif/gif_rows.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/metadata/latin1.h"
#include "host/codecs/shared/image_memory.h"

namespace {

// More frames than any animation has: each costs memory and a call of the
// plug-in however small it is, so a file of thousands of one-pixel frames
// is refused as the bomb it is.
constexpr size_t kMostFrames = 65535;

struct Source {
    const std::vector<uint8_t> *bytes;
    size_t position = 0;
    bool atEnd() const { return position == bytes->size(); }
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

// The screen descriptor and global colour table come first; giflib calls a
// file cut short within them a missing descriptor.
bool ScreenCutShort(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 13) return true;
    const uint8_t flags = bytes[10];
    const size_t table = (flags & 0x80) ? size_t{3} << ((flags & 7) + 1) : 0;
    return bytes.size() < 13 + table;
}

bool Open(Source *source, GifFile *file, std::string *error) {
    int code = 0;
    file->reset(DGifOpen(source, ReadFromMemory, &code));
    if (*file) return true;
    *error = code == D_GIF_ERR_READ_FAILED || ScreenCutShort(*source->bytes) ? "truncated GIF data" : ReadError(code);
    return false;
}

// The next record's type. A file may end without its trailer, or with
// bytes that are no record, once a frame has been read: viewers show it,
// and nothing is lost, so that is its end.
bool NextRecord(GifFileType *file, const Source &source, size_t framesRead, GifRecordType *record,
                std::string *error) {
    if (DGifGetRecordType(file, record) != GIF_ERROR) return true;
    if (framesRead > 0 && (source.atEnd() || file->Error == D_GIF_ERR_WRONG_RECORD)) {
        *record = TERMINATE_RECORD_TYPE;
        return true;
    }
    *error = ReadError(file->Error);
    return false;
}

// What a graphic control extension says of the frame after it.
struct FrameControl {
    int transparent = -1;
    int32_t delayMs = -1;
    FrameDisposal disposal = FrameDisposal::Unspecified;
};

FrameControl ControlOf(const GifByteType *extension) {
    FrameControl control;
    if (extension == nullptr || extension[0] < 4) return control;
    const uint8_t flags = extension[1];
    control.transparent = (flags & 1) ? extension[4] : -1;
    control.delayMs = (extension[2] | extension[3] << 8) * 10;
    // Methods 4 to 7 are not defined: viewers leave such a frame in place.
    static const FrameDisposal kDisposal[4] = {FrameDisposal::Unspecified, FrameDisposal::Keep,
                                               FrameDisposal::Background, FrameDisposal::Previous};
    const int method = (flags >> 2) & 7;
    control.disposal = method < 4 ? kDisposal[method] : FrameDisposal::Unspecified;
    return control;
}

// An application extension for the loop count (its sub-block 1 follows).
bool NamesLoop(const GifByteType *extension) {
    return extension != nullptr && extension[0] == 11 &&
           (std::equal(extension + 1, extension + 12, "NETSCAPE2.0") ||
            std::equal(extension + 1, extension + 12, "ANIMEXTS1.0"));
}

// The times an animation plays: a NETSCAPE2.0 count of 0 repeats for
// ever, any other that many times after the first play.
int32_t PlaysOf(int repeats) { return repeats == 0 ? 0 : repeats + 1; }

// GIF asks for 7-bit ASCII in comments; writers put UTF-8 or a code page
// there. UTF-8 stays as it is, anything else is taken as Latin-1.
TextItem CommentOf(const std::string &bytes) { return {kCommentKeyword, IsUtf8(bytes) ? bytes : Latin1ToUtf8(bytes)}; }

// What the extensions of the whole file say: the control of the frame
// about to be read, and what goes to the first frame.
struct FileExtensions {
    FrameControl next;
    int32_t loopCount = -1;
    std::vector<TextItem> comments;
};

bool ReadExtension(GifFileType *file, FileExtensions *found, std::string *error) {
    int code = 0;
    GifByteType *extension = nullptr;
    if (DGifGetExtension(file, &code, &extension) == GIF_ERROR) {
        *error = ReadError(file->Error);
        return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE) found->next = ControlOf(extension);
    const bool loops = code == APPLICATION_EXT_FUNC_CODE && NamesLoop(extension);
    std::string comment;
    while (extension != nullptr) {
        if (code == COMMENT_EXT_FUNC_CODE) comment.append(extension + 1, extension + 1 + extension[0]);
        if (DGifGetExtensionNext(file, &extension) == GIF_ERROR) {
            *error = ReadError(file->Error);
            return false;
        }
        if (loops && extension != nullptr && extension[0] >= 3 && extension[1] == 1)
            found->loopCount = PlaysOf(extension[2] | extension[3] << 8);
    }
    if (code == COMMENT_EXT_FUNC_CODE) found->comments.push_back(CommentOf(comment));
    return true;
}

// Skips extensions up to the next frame's descriptor, which is read;
// false at the end of the file (with *error empty) or on an error.
bool NextFrame(GifFileType *file, const Source &source, size_t framesRead, FileExtensions *found,
               std::string *error) {
    for (;;) {
        GifRecordType record;
        if (!NextRecord(file, source, framesRead, &record, error)) return false;
        if (record == TERMINATE_RECORD_TYPE) {
            if (framesRead == 0) *error = "corrupt GIF data (no image in the file)";
            return false;
        }
        if (record == EXTENSION_RECORD_TYPE && !ReadExtension(file, found, error)) return false;
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageHeader(file) == GIF_ERROR) {
            *error = ReadError(file->Error);
            return false;
        }
        return true;
    }
}

// A reason that concerns a frame after the first names it.
std::string InFrame(const std::string &reason, size_t index) {
    return index == 0 ? reason : "frame " + std::to_string(index + 1) + ": " + reason;
}

// The frame whose descriptor was just read: one that a decoder can hold.
bool CheckFrame(const GifFileType &file, size_t fileBytes, int64_t *pixelsSoFar, std::string *error) {
    const GifImageDesc &frame = file.Image;
    const ColorMapObject *colours = frame.ColorMap ? frame.ColorMap : file.SColorMap;
    if (colours == nullptr || colours->ColorCount <= 0) {
        *error = "corrupt GIF data (no colour table)";
        return false;
    }
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
        *error = "corrupt GIF data (empty frame)";
        return false;
    }
    if (!AcceptDimensions(kGifFormat, frame.Width, frame.Height, fileBytes, error) ||
        !FrameFitsInMemory(*pixelsSoFar, frame.Width, frame.Height, error))
        return false;
    *pixelsSoFar += int64_t{frame.Width} * frame.Height;
    return true;
}

// Skips the pixel data of the frame whose descriptor was just read.
bool SkipPixels(GifFileType *file, std::string *error) {
    int codeSize = 0;
    GifByteType *block = nullptr;
    if (DGifGetCode(file, &codeSize, &block) == GIF_ERROR) {
        *error = ReadError(file->Error);
        return false;
    }
    while (block != nullptr) {
        if (DGifGetCodeNext(file, &block) == GIF_ERROR) {
            *error = ReadError(file->Error);
            return false;
        }
    }
    return true;
}

// The first pass: every frame's size checked, and the canvas, which is the
// logical screen grown to cover every frame.
bool ScanFrames(const std::vector<uint8_t> &bytes, size_t *frames, Animation *animation, std::string *error) {
    Source source{&bytes};
    GifFile file;
    if (!Open(&source, &file, error)) return false;
    int64_t width = file->SWidth, height = file->SHeight, pixels = 0;
    FileExtensions ignored;
    size_t count = 0;
    for (; NextFrame(file.get(), source, count, &ignored, error); ++count) {
        if (count == kMostFrames) {
            *error = "corrupt GIF data (more than " + std::to_string(kMostFrames) + " frames)";
            return false;
        }
        if (!CheckFrame(*file, bytes.size(), &pixels, error) || !SkipPixels(file.get(), error)) {
            *error = InFrame(*error, count);
            return false;
        }
        width = std::max<int64_t>(width, int64_t{file->Image.Left} + file->Image.Width);
        height = std::max<int64_t>(height, int64_t{file->Image.Top} + file->Image.Height);
    }
    if (!error->empty()) return false;
    // The screen holds no pixels of the file's own: a small frame may
    // rightly sit on a large one (a GIF written from such a file does), so
    // memory alone bounds it, not the file's size.
    if (!FitsInMemory(width, height, error)) return false;
    *frames = count;
    animation->canvasWidth = static_cast<int32_t>(width);
    animation->canvasHeight = static_cast<int32_t>(height);
    return true;
}

// What a GIF written from this frame keeps: its colour table and settings;
// the pixels' indices are filled in as they are read.
GifCoding &KeepCoding(const GifFileType &file, const ColorMapObject &colours, int transparent, Image *frame) {
    auto kept = std::make_shared<GifCoding>();
    frame->metadata.coding = kept;
    GifCoding &coding = *kept;
    for (int i = 0; i < colours.ColorCount; ++i)
        coding.palette.insert(coding.palette.end(),
                              {colours.Colors[i].Red, colours.Colors[i].Green, colours.Colors[i].Blue});
    coding.transparentIndex = transparent;
    coding.interlaced = file.Image.Interlace;
    coding.background = file.SBackGroundColor;
    coding.indices.resize(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height));
    return coding;
}

// A table's colours as the pixels take them: 256 entries, those past the
// table's end taking its first colour, as an index past it does.
struct PixelTable {
    uint8_t bgr[256][3];
    uint8_t index[256];
};

PixelTable TableFor(const ColorMapObject &colours) {
    PixelTable table;
    for (int i = 0; i < 256; ++i) {
        const int entry = i < colours.ColorCount ? i : 0;
        const GifColorType &c = colours.Colors[entry];
        table.bgr[i][0] = c.Blue;
        table.bgr[i][1] = c.Green;
        table.bgr[i][2] = c.Red;
        table.index[i] = static_cast<uint8_t>(entry);
    }
    return table;
}

// Each row's indices straight into the frame's coding, then its colours
// and alpha from them.
bool ReadPixels(GifFileType *file, const FrameControl &control, uint8_t *indices, Image *frame, std::string *error) {
    const GifImageDesc &desc = file->Image;
    const ColorMapObject &colours = desc.ColorMap ? *desc.ColorMap : *file->SColorMap;
    const PixelTable table = TableFor(colours);
    const bool clamp = colours.ColorCount < 256;
    const size_t width = static_cast<size_t>(frame->width);
    for (int row : GifRowOrder(frame->height, desc.Interlace)) {
        const size_t first = static_cast<size_t>(row) * width;
        uint8_t *line = indices + first;
        if (DGifGetLine(file, line, frame->width) == GIF_ERROR) {
            *error = ReadError(file->Error);
            return false;
        }
        if (!frame->alpha.empty()) {
            uint8_t *alpha = frame->alpha.data() + first;
            const uint8_t transparent = static_cast<uint8_t>(control.transparent);
            for (size_t x = 0; x < width; ++x) alpha[x] = line[x] == transparent ? 0 : 255;
        }
        uint8_t *out = frame->bgr.data() + first * 3;
        for (size_t x = 0; x < width; ++x, out += 3) {
            const uint8_t *c = table.bgr[line[x]];
            out[0] = c[0], out[1] = c[1], out[2] = c[2];
        }
        if (clamp)
            for (size_t x = 0; x < width; ++x) line[x] = table.index[line[x]];
    }
    return true;
}

bool ReadFrame(GifFileType *file, const FrameControl &control, Image *frame, std::string *error) {
    const GifImageDesc &desc = file->Image;
    const ColorMapObject &colours = desc.ColorMap ? *desc.ColorMap : *file->SColorMap;
    AllocateImage(desc.Width, desc.Height, control.transparent >= 0 ? 4 : 3, frame);
    frame->placement.left = desc.Left;
    frame->placement.top = desc.Top;
    frame->placement.delayMs = control.delayMs;
    frame->placement.disposal = control.disposal;
    GifCoding &coding = KeepCoding(*file, colours, control.transparent, frame);
    return ReadPixels(file, control, coding.indices.data(), frame, error);
}

// The background colour the screen descriptor names, opaque, or 0 where
// there is no global table to name it from.
uint32_t BackgroundOf(const GifFileType &file) {
    const ColorMapObject *colours = file.SColorMap;
    if (colours == nullptr || file.SBackGroundColor < 0 || file.SBackGroundColor >= colours->ColorCount) return 0;
    const GifColorType &c = colours->Colors[file.SBackGroundColor];
    return 0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
}

}  // namespace

bool DecodeGif(const std::vector<uint8_t> &bytes, Image *image, std::string *error) {
    error->clear();
    size_t frames = 0;
    Animation animation;
    if (!ScanFrames(bytes, &frames, &animation, error)) return false;

    Source source{&bytes};
    GifFile file;
    if (!Open(&source, &file, error)) return false;
    animation.background = BackgroundOf(*file);
    *image = Image();
    image->laterFrames.resize(frames - 1);
    FileExtensions found;
    for (size_t i = 0; i < frames; ++i) {
        Image *frame = i == 0 ? image : &image->laterFrames[i - 1];
        if (!NextFrame(file.get(), source, i, &found, error)) {
            if (error->empty()) *error = "truncated GIF data";  // the first pass found more frames
            return false;
        }
        if (!ReadFrame(file.get(), found.next, frame, error)) {
            *error = InFrame(*error, i);
            return false;
        }
        found.next = FrameControl();
    }
    // Comments and a loop count after the last frame count as well; the
    // first pass found no frame there.
    if (NextFrame(file.get(), source, frames, &found, error) || !error->empty()) {
        if (error->empty()) *error = "corrupt GIF data (frames changed between two reads)";
        return false;
    }
    animation.loopCount = found.loopCount;
    image->animation = animation;
    image->metadata.text = std::move(found.comments);
    return true;
}
