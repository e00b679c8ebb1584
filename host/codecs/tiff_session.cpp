/*
 * Runs libtiff on byte vectors through client callbacks, one set for reading a fixed buffer and
 * one for an output that grows. The handle libtiff passes back is a TiffMemoryFile or a
 * TiffGrowingFile, whose position is the cursor that reads, writes and seeks share. Each open
 * first builds options that route errors into the caller's TiffMessages; reading also records
 * there any request past the end, and TiffFailure turns the two into one message.
 */
#include "host/codecs/tiff_session.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

int KeepFirstError(TIFF *, void *user, const char *, const char *format, va_list arguments) {
    TiffMessages *messages = static_cast<TiffMessages *>(user);
    if (messages->firstError.empty()) {
        char text[256];
        // A message longer than 255 characters is cut, not overrun.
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
    // A function-local static is initialised once even when several threads arrive together; its
    // value serves only to run the lambda.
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

Options QuietOptions(TiffMessages *messages) {
    SilenceGlobalHandlers();
    Options options(TIFFOpenOptionsAlloc());
    if (!options) return options;
    // The limit, 256 MiB, applies to each single allocation, not to their sum.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMostLibtiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, messages);
    return options;
}

tmsize_t ReadMemory(thandle_t handle, void *buffer, tmsize_t size) {
    TiffMemoryFile *file = static_cast<TiffMemoryFile *>(handle);
    const uint64_t length = file->bytes.size();
    const uint64_t wanted = size > 0 ? static_cast<uint64_t>(size) : 0;
    // The cursor may lie beyond the end after a seek; the comparison keeps the subtraction from
    // wrapping.
    const uint64_t available = file->position < length ? length - file->position : 0;
    const uint64_t count = std::min(wanted, available);
    // With 100 bytes, position 90 and 20 wanted, 10 are copied and the flag is set. It stays set
    // for TiffFailure to see.
    if (count < wanted) file->messages->readPastEnd = true;
    if (count > 0) memcpy(buffer, file->bytes.data() + file->position, static_cast<size_t>(count));
    file->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t RefuseWrite(thandle_t, void *, tmsize_t) { return -1; }

// The new position from a seek, or false when it would be before the start.
bool SeekTarget(uint64_t position, uint64_t length, toff_t offset, int whence, uint64_t *target) {
    const uint64_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? length : 0;
    // toff_t is unsigned, so a backward seek arrives as a huge number; the cast recovers its sign.
    // A SEEK_SET offset is absolute and stays unsigned.
    const int64_t signedOffset = static_cast<int64_t>(offset);
    if (whence != SEEK_SET && signedOffset < 0) {
        // From base 10, an offset of -4 gives 6 and one of -12 is refused.
        if (static_cast<uint64_t>(-signedOffset) > base) return false;
        *target = base - static_cast<uint64_t>(-signedOffset);
        return true;
    }
    *target = base + offset;
    // A sum below the base means the addition wrapped.
    return *target >= base;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    TiffMemoryFile *file = static_cast<TiffMemoryFile *>(handle);
    uint64_t target = 0;
    // A refused seek leaves the position where it was.
    if (!SeekTarget(file->position, file->bytes.size(), offset, whence, &target)) return static_cast<toff_t>(-1);
    file->position = target;
    return target;
}

// Nothing to release: the vector belongs to whoever opened the handle.
int CloseMemory(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<TiffMemoryFile *>(handle)->bytes.size(); }
// Returning 0 tells libtiff there is no mapping, so it goes through the read callback.
int NoMapping(thandle_t, void **, toff_t *) { return 0; }
void NoUnmapping(thandle_t, void *, toff_t) {}

tmsize_t WriteGrowing(thandle_t handle, void *buffer, tmsize_t size) {
    TiffGrowingFile *file = static_cast<TiffGrowingFile *>(handle);
    if (size < 0) return -1;
    const uint64_t end = file->position + static_cast<uint64_t>(size);
    // Checked before the resize, so an end that wrapped or exceeds what a vector can hold is
    // reported as a write error.
    if (end > file->out->max_size() || end < file->position) return -1;
    // Writing 5 bytes at 20 into an 8-byte vector grows it to 25, with zeros in 8 to 19. Writes
    // inside the existing bytes overwrite them and leave the length alone.
    if (end > file->out->size()) file->out->resize(static_cast<size_t>(end));
    if (size > 0) memcpy(file->out->data() + file->position, buffer, static_cast<size_t>(size));
    file->position = end;
    return size;
}

tmsize_t ReadGrowing(thandle_t handle, void *buffer, tmsize_t size) {
    TiffGrowingFile *file = static_cast<TiffGrowingFile *>(handle);
    const uint64_t length = file->out->size();
    const uint64_t available = file->position < length ? length - file->position : 0;
    // A short read here is only reported by its count; this file carries no messages to flag it
    // in.
    const uint64_t count = std::min(static_cast<uint64_t>(size > 0 ? size : 0), available);
    if (count > 0) memcpy(buffer, file->out->data() + file->position, static_cast<size_t>(count));
    file->position += count;
    return static_cast<tmsize_t>(count);
}

// Moves only the position, even past the end; the vector grows at the next write.
toff_t SeekGrowing(thandle_t handle, toff_t offset, int whence) {
    TiffGrowingFile *file = static_cast<TiffGrowingFile *>(handle);
    uint64_t target = 0;
    if (!SeekTarget(file->position, file->out->size(), offset, whence, &target)) return static_cast<toff_t>(-1);
    file->position = target;
    return target;
}

toff_t GrowingSize(thandle_t handle) { return static_cast<TiffGrowingFile *>(handle)->out->size(); }

}  // namespace

TiffHandle OpenTiffForReading(TiffMemoryFile *file, TiffMessages *messages) {
    Options options = QuietOptions(messages);
    if (!options) return nullptr;
    // "m": libtiff copies what it reads instead of working in the caller's
    // bytes, which it may not change.
    return TiffHandle(TIFFClientOpenExt("TIFF", "rm", file, ReadMemory, RefuseWrite, SeekMemory, CloseMemory,
                                        MemorySize, NoMapping, NoUnmapping, options.get()));
}

TiffHandle OpenTiffForWriting(TiffGrowingFile *file, TiffMessages *messages) {
    Options options = QuietOptions(messages);
    if (!options) return nullptr;
    // The "l" also matters to AppendExifToTiff, which accepts only little-endian files.
    return TiffHandle(TIFFClientOpenExt("TIFF", "wl", file, ReadGrowing, WriteGrowing, SeekGrowing, CloseMemory,
                                        GrowingSize, NoMapping, NoUnmapping, options.get()));
}

std::string TiffFailure(const TiffMessages &messages, const char *what) {
    // Truncation is tested first, as libtiff's own error may be just a consequence of the short
    // read. Otherwise, with `what` "strip" and no error kept, the text is "corrupt TIFF strip
    // (unreadable)".
    if (messages.readPastEnd) return "truncated TIFF data";
    return std::string("corrupt TIFF ") + what + " (" +
           (messages.firstError.empty() ? "unreadable" : messages.firstError) + ")";
}
