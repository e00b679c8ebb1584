/*
 * Connects libtiff to a byte source or sink through client procedures that keep their own file
 * position. Opening builds quiet, bounded options, hands libtiff a pointer to the caller's file
 * record, and from then on every read, seek and write comes back here with that record as its
 * handle. The record and its messages must therefore outlive the TIFF handle, whose closing can
 * still write. Errors gather in the shared messages and become one sentence in TiffFailure, while
 * a sink's refusal stays in the record's failed flag, which the caller has to check.
 */
#include "host/codecs/tiff/tiff_session.h"

#include <stdio.h>

#include <algorithm>
#include <new>

#include "host/codecs/tiff/tiff_geo_tags.h"

namespace {

int KeepFirstError(TIFF *, void *user, const char *, const char *format, va_list arguments) {
    // The pointer is the one QuietOptions registered. A message longer than 255 characters is cut
    // to fit, with its terminating zero.
    TiffMessages *messages = static_cast<TiffMessages *>(user);
    if (messages->firstError.empty()) {
        char text[256];
        vsnprintf(text, sizeof text, format, arguments);
        messages->firstError = text;
    }
    return 1;  // handled: libtiff's global handler, which prints, is not called
}

int IgnoreWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// A few messages come from places with no open file at hand and reach only
// the global handlers, which print to stderr by default: those are
// silenced once, for the whole process.
void SilenceGlobalHandlers() {
    // A function's static is initialised once even when several threads open files together, so
    // the handlers are set a single time.
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

// libtiff's own allocations (strip buffers, tag arrays) are bounded like the
// image itself, so a tag that claims gigabytes fails inside libtiff.
constexpr tmsize_t kMostLibtiffAllocation = tmsize_t{1} << 28;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};
using Options = std::unique_ptr<TIFFOpenOptions, OptionsDeleter>;

// The handlers hold on to `messages`, but libtiff copies the options while opening, so they may be
// freed as soon as the open returns. Null when they cannot be allocated.
Options QuietOptions(TiffMessages *messages) {
    SilenceGlobalHandlers();
    RegisterTiffGeoTags();
    Options options(TIFFOpenOptionsAlloc());
    if (!options) return options;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMostLibtiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, messages);
    return options;
}

// The new position from a seek, or false when it would be before the start.
bool SeekTarget(uint64_t position, uint64_t length, toff_t offset, int whence, uint64_t *target) {
    // Anything but SEEK_CUR and SEEK_END counts from zero.
    const uint64_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? length : 0;
    const int64_t signedOffset = static_cast<int64_t>(offset);
    // toff_t is unsigned, so a backward seek arrives as a huge number and is read back as signed.
    // From position 100, an offset of -30 gives 70, and -130 is refused because 130 exceeds the
    // base. With SEEK_SET the offset stays unsigned.
    if (whence != SEEK_SET && signedOffset < 0) {
        if (static_cast<uint64_t>(-signedOffset) > base) return false;
        *target = base - static_cast<uint64_t>(-signedOffset);
        return true;
    }
    *target = base + offset;
    // A sum that wrapped past 64 bits comes out below its base and is refused.
    return *target >= base;
}

// The source or sink belongs to the caller, so closing the TIFF leaves it open.
int CloseNothing(thandle_t) { return 0; }
// Zero tells libtiff that there is no mapping, which leaves it the read procedure.
int NoMapping(thandle_t, void **, toff_t *) { return 0; }
void NoUnmapping(thandle_t, void *, toff_t) {}

// --- reading

tmsize_t ReadSource(thandle_t handle, void *buffer, tmsize_t size) {
    TiffSourceFile *file = static_cast<TiffSourceFile *>(handle);
    if (size <= 0) return 0;
    const int64_t got = file->in->ReadAt(file->position, buffer, static_cast<size_t>(size));
    if (got < 0) return -1;
    // A short read is still returned as it is; the flag makes TiffFailure report truncation
    // whatever error libtiff derives from it. A failed read returns earlier, leaving flag and
    // position alone.
    if (got < size) file->messages->readPastEnd = true;
    file->position += static_cast<uint64_t>(got);
    return static_cast<tmsize_t>(got);
}

tmsize_t RefuseWrite(thandle_t, void *, tmsize_t) { return -1; }

toff_t SeekSource(thandle_t handle, toff_t offset, int whence) {
    TiffSourceFile *file = static_cast<TiffSourceFile *>(handle);
    uint64_t target = 0;
    if (!SeekTarget(file->position, file->in->size(), offset, whence, &target)) return static_cast<toff_t>(-1);
    file->position = target;
    return target;
}

toff_t SourceSize(thandle_t handle) { return static_cast<TiffSourceFile *>(handle)->in->size(); }

// --- writing

tmsize_t ReadSink(thandle_t handle, void *buffer, tmsize_t size) {
    TiffSinkFile *file = static_cast<TiffSinkFile *>(handle);
    // A single page has nothing to read back, and after a failed write the sink's contents no
    // longer match the offsets.
    if (file->writtenSoFar == nullptr || file->failed || size < 0) return -1;
    const int64_t got = file->writtenSoFar->ReadAt(file->position, buffer, static_cast<size_t>(size));
    if (got > 0) file->position += static_cast<uint64_t>(got);
    return static_cast<tmsize_t>(got);
}

const uint8_t kZeros[256] = {};

tmsize_t WriteSink(thandle_t handle, void *buffer, tmsize_t size) {
    TiffSinkFile *file = static_cast<TiffSinkFile *>(handle);
    if (size < 0) return -1;
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    const size_t n = static_cast<size_t>(size);
    // An exception cannot pass through libtiff's frames: a sink out of
    // memory is a failed write.
    try {
        // Zeros go out in pieces of at most 256 bytes until the end reaches the position: with the
        // end at 300 and the position at 1000, pieces of 256, 256 and 188. The end advances even
        // when a piece is refused, and the flag then stops the loop.
        while (file->position > file->end && !file->failed) {
            const size_t gap = static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, file->position - file->end));
            file->failed = !file->out->Write(kZeros, gap);
            file->end += gap;
        }
        // At the end the bytes are appended; after the loop above, any other position lies before
        // the end and overwrites in place.
        if (!file->failed)
            file->failed = !(file->position == file->end ? file->out->Write(bytes, n)
                                                         : file->out->WriteAt(file->position, bytes, n));
    } catch (const std::bad_alloc &) {
        file->failed = true;
    }
    // Position and end move on after a failure too, so the offsets libtiff works out next stay
    // consistent, and the full size is reported as written.
    file->position += n;
    file->end = std::max(file->end, file->position);
    return size;
}

toff_t SeekSink(thandle_t handle, toff_t offset, int whence) {
    TiffSinkFile *file = static_cast<TiffSinkFile *>(handle);
    uint64_t target = 0;
    // A target past the end is accepted; the gap is filled only when something is written there.
    if (!SeekTarget(file->position, file->end, offset, whence, &target)) return static_cast<toff_t>(-1);
    file->position = target;
    return target;
}

toff_t SinkSize(thandle_t handle) { return static_cast<TiffSinkFile *>(handle)->end; }

}  // namespace

std::string TiffFailure(const TiffMessages &messages, const char *what) {
    // Truncation outranks the first error, which is usually just its consequence.
    if (messages.readPastEnd) return "truncated TIFF data";
    return std::string("corrupt TIFF ") + what + " (" +
           (messages.firstError.empty() ? "unreadable" : messages.firstError) + ")";
}

TiffHandle OpenTiffReading(TiffSourceFile *file) {
    Options options = QuietOptions(file->messages);
    if (!options) return nullptr;
    // "m": no mapping; every read goes through the source, in parts.
    return TiffHandle(TIFFClientOpenExt("TIFF", "rm", file, ReadSource, RefuseWrite, SeekSource, CloseNothing,
                                        SourceSize, NoMapping, NoUnmapping, options.get()));
}

TiffHandle OpenTiffWriting(TiffSinkFile *file) {
    Options options = QuietOptions(file->messages);
    if (!options) return nullptr;
    return TiffHandle(TIFFClientOpenExt("TIFF", "wl", file, ReadSink, WriteSink, SeekSink, CloseNothing, SinkSize,
                                        NoMapping, NoUnmapping, options.get()));
}

bool AppendToTiff(TiffSinkFile *file, const std::vector<uint8_t> &bytes) {
    try {
        if (!file->failed && !bytes.empty()) file->failed = !file->out->Write(bytes.data(), bytes.size());
    } catch (const std::bad_alloc &) {
        file->failed = true;
    }
    // Only the end moves, not the position: libtiff must seek to the end before its next write, or
    // it would overwrite at the old place.
    file->end += bytes.size();
    return !file->failed;
}

TiffSampleLayout ReadTiffSampleLayout(TIFF *tiff) {
    TiffSampleLayout k;
    // A missing size tag leaves the field at its initial 0, so a caller can tell it by that.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &k.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &k.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &k.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &k.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &k.format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &k.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &k.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &k.inkSet);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &k.photometric) != 1) k.photometric = 0xFFFF;
    uint16_t *kinds = nullptr;
    // The array belongs to libtiff and lasts only as long as the directory, so its first entry is
    // copied out.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &k.extraCount, &kinds) == 1 && k.extraCount > 0)
        k.firstExtra = kinds[0];
    return k;
}
