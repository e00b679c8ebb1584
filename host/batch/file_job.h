// One input file's way through `apply`: read and decoded, filtered by the
// plug-in, encoded and written. Each step that fails says why in the job
// and leaves no output behind.
#ifndef FILTERHOST_FILE_JOB_H
#define FILTERHOST_FILE_JOB_H

#include <memory>
#include <string>
#include <vector>

#include "host/batch/output_stream.h"
#include "host/batch/streamed_file.h"
#include "host/codecs/model/image.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/model/metadata_places.h"
#include "host/plugin_host/plugin_library.h"
#include "host/plugin_host/row_exchange.h"

struct FileJob {
    std::string input, output;  // UTF-8
    std::string error;          // one line, empty while all goes well
    std::string metadataLine;   // with `listMetadata`: what the input carries and what is written
    std::vector<std::string> warnings;  // lines about a file that went through all the same
    Image image;                         // the whole-image way
    std::unique_ptr<StreamedFile> stream;  // or the rows streamed
    // The whole image's output, written and not yet made durable and named.
    std::unique_ptr<OutputStream> written;
    // How the output is written, its metadata among it: decided once, as
    // the output's format is known, for the encoder and `--verbose` alike.
    EncodeSettings settings;

    bool failed() const { return !error.empty(); }
    bool Fail(const std::string &message) {
        error = message;
        image = Image();
        stream.reset();
        written.reset();
        warnings.clear();
        return false;
    }
};

struct ApplyChoices {
    std::string settingsForPlugin;  // as the plug-in takes it
    bool force = false;
    int quality = 0;  // 0: not given
    bool lossless = false;
    KeptBlocks kept;  // the metadata blocks kept where the output has a place: --strip, --keep
    bool listMetadata = false;
    // Images of more pixels than this stream; smaller ones go the
    // whole-image way, which decodes and encodes several files of a batch
    // at once, where streamed files take their turn at the plug-in one
    // after the other.
    int64_t streamAbovePixels = kStreamAbovePixels;
    // --no-flush: outputs take their names without waiting for the disk.
    bool flush = true;
};

// Each returns false after recording what went wrong in the job.
bool ReadAndDecode(const ApplyChoices &choices, FileJob *job);
bool Filter(const PluginLibrary &plugin, const ApplyChoices &choices, FileJob *job, const RowProgress &progress);
// Writes the output beside its target: CommitOutput then makes it durable
// and gives it the target's name (for a streamed file, EncodeAndWrite
// does).
bool EncodeAndWrite(const ApplyChoices &choices, FileJob *job);
bool CommitOutput(FileJob *job);

#endif
