#include "host/batch/file_job.h"

#include <new>

#include "host/codecs/metadata/exif_thumbnail.h"
#include "host/codecs/image_codec.h"
#include "host/codecs/image_formats.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/image_frames.h"
#include "host/codecs/metadata/metadata_summary.h"
#include "host/batch/output_file.h"

namespace {

EncodeSettings SettingsFor(const ApplyChoices &choices, const ImageFormatRow &output) {
    EncodeSettings settings;
    settings.quality = choices.quality;
    settings.lossless = choices.lossless;
    settings.metadata = ChooseMetadata(output, choices.kept);
    return settings;
}

// A file whose format streams, to an output whose format takes rows: its
// header is read here, its rows when the plug-in asks for them. False with
// nothing said when the file goes the whole-image way.
bool OpenStreamed(const ImageFormatRow &output, int64_t streamAbovePixels, FileJob *job, std::string *error) {
    std::unique_ptr<StreamedFile> stream(new StreamedFile);
    if (!stream->Open(job->input, output, streamAbovePixels, error)) return false;
    job->stream = std::move(stream);
    return true;
}

// An output of one image gets the first frame, as a viewer shows it, and
// the file a warning that names what was left out; the rest are never
// filtered.
void KeepFramesTheOutputHolds(const ImageFormatRow &output, FileJob *job) {
    if (output.writesFrames) return;
    const size_t leftOut = KeepFirstFrameOnCanvas(&job->image);
    if (leftOut == 0) return;
    const std::string frames = leftOut == 1 ? "1 more frame" : std::to_string(leftOut) + " more frames";
    const std::string keeping = FrameKeepingNames();
    const bool several = keeping.find(" and ") != std::string::npos;
    job->warnings.push_back(job->input + ": " + frames + " left out: " + output.name + " holds one image (" +
                            keeping + (several ? " keep" : " keeps") + " every frame)");
}

bool ReadAndDecodeStep(const ApplyChoices &choices, FileJob *job) {
    const ImageFormatRow *output = OutputFormatForName(job->output);
    if (output == nullptr) {
        const ImageFormatRow *readOnly = ReadOnlyFormatForName(job->output);
        const std::string why = readOnly ? std::string(readOnly->name) + " is read, not written; " : "";
        return job->Fail(job->output + ": unsupported output format (" + why + "use " + WrittenExtensions() + ")");
    }
    if (output->encoderMissing != nullptr)
        if (const char *missing = output->encoderMissing())
            return job->Fail(job->output + ": " + output->name + " is not written without " + missing);
    job->settings = SettingsFor(choices, *output);
    std::string error;
    if (OpenStreamed(*output, choices.streamAbovePixels, job, &error) || !error.empty()) {
        if (!error.empty()) return job->Fail(job->input + ": " + error);
        if (!choices.force && FileExists(job->output))
            return job->Fail(job->output + ": exists (use --force to replace it)");
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(job->input, &bytes, &error)) return job->Fail(job->input + ": cannot read: " + error);
    if (!choices.force && FileExists(job->output))
        return job->Fail(job->output + ": exists (use --force to replace it)");
    if (!DecodeImage(bytes, job->input, &job->image, &error)) return job->Fail(job->input + ": " + error);
    KeepFramesTheOutputHolds(*output, job);
    return true;
}

bool EncodeAndWriteStep(const ApplyChoices &choices, FileJob *job) {
    std::string error;
    if (job->stream != nullptr) {
        const bool committed = job->stream->Commit(&error);
        job->stream.reset();
        return committed || job->Fail(job->output + ": " + error);
    }
    std::vector<uint8_t> encoded;
    const ImageFormat format = OutputFormatForName(job->output);
    if (choices.listMetadata)
        job->metadataLine = job->input + ": " + DescribeMetadataJourney(job->image, job->settings.metadata);
    for (const std::string &line : EncodingNotesFor(job->image, format))
        job->warnings.push_back(job->output + ": " + line);
    const bool encodedOk = EncodeImage(job->image, format, job->settings, &encoded, &error);
    job->image = Image();
    if (!encodedOk) return job->Fail(job->output + ": " + error);
    std::unique_ptr<OutputStream> out(new OutputStream);
    if (!out->Open(job->output, choices.force, &error)) return job->Fail(job->output + ": cannot write: " + error);
    if (!out->Write(encoded.data(), encoded.size())) return job->Fail(job->output + ": cannot write: " + out->error());
    job->written = std::move(out);
    return true;
}

// Several large images at once can exhaust the 32-bit build's address
// space: that file then fails in one line, and the others go on.
template <typename Step>
bool WithinMemory(FileJob *job, const std::string &name, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc &) {
        return job->Fail(name + ": not enough memory for it beside the other files in memory (try a smaller --jobs)");
    }
}

// What the plug-in did, as one line when it went wrong.
bool CheckExchange(const ExchangeResult &result, int32_t height, FileJob *job) {
    if (result.filterResult == 0)
        return job->Fail(job->input + ": the plug-in refused the image (FilterProc returned 0); no output written");
    if (result.badCalls != 0 || result.missingBuffers != 0 || result.rowsWritten < height) {
        std::string what = "handed back " + std::to_string(result.rowsWritten) + " of " + std::to_string(height) +
                           " rows";
        if (result.badCalls != 0) what += " and asked for rows outside the image";
        if (result.missingBuffers != 0) what += " and passed no row buffer";
        return job->Fail(job->input + ": the plug-in " + what + "; no output written");
    }
    return true;
}

// The EXIF thumbnail goes through the plug-in too, with the same settings,
// so that a viewer's preview of the result never shows the image as it was;
// where it cannot, it is removed, and the file says so in a warning and
// --verbose names it as dropped. Only for an output that may keep the EXIF.
void FilterThumbnail(const PluginLibrary &plugin, const ApplyChoices &choices, ImageMetadata &metadata,
                     FileJob *job) {
    const MetadataChoice &written = job->settings.metadata;
    if (metadata.exif.empty() || (written.kept.places & written.places & kPlaceExif) == 0) return;
    const auto filter = [&](Image &thumbnail) {
        WholeImageRows rows(thumbnail.width, thumbnail.height, thumbnail.bgr.data());
        const ExchangeResult result = ExchangeRows(plugin.proc, rows, choices.settingsForPlugin, RowProgress());
        return result.filterResult != 0 && result.badCalls == 0 && result.missingBuffers == 0 &&
               result.rowsWritten >= thumbnail.height;
    };
    const ThumbnailResult result = FilterExifThumbnail(metadata.exif, *kExifThumbnailFormat, filter, &metadata.exif);
    if (result.outcome != ThumbnailOutcome::Removed) return;
    job->warnings.push_back(job->input + ": " + result.warning);
    metadata.notCarried.push_back({"EXIF thumbnail", result.why});
}

// What the file's metadata lost on reading, a warning line each.
void WarnOfBlocksLeftOut(const ImageMetadata &metadata, FileJob *job) {
    for (const std::string &line : metadata.leftOut) job->warnings.push_back(job->input + ": " + line);
}

bool FilterFrame(const PluginLibrary &plugin, const ApplyChoices &choices, Image &frame, FileJob *job,
                 const RowProgress &progress) {
    WholeImageRows rows(frame.width, frame.height, frame.bgr.data());
    return CheckExchange(ExchangeRows(plugin.proc, rows, choices.settingsForPlugin, progress), frame.height, job);
}

// Each frame is a whole image to the plug-in, one call a frame with the
// same settings, in the file's order; a frame it refuses fails the file.
bool FilterWhole(const PluginLibrary &plugin, const ApplyChoices &choices, FileJob *job, const RowProgress &progress) {
    Image &image = job->image;
    WarnOfBlocksLeftOut(image.metadata, job);
    FilterThumbnail(plugin, choices, image.metadata, job);
    if (!FilterFrame(plugin, choices, image, job, progress)) return false;
    const size_t frames = image.frameCount();
    for (size_t i = 1; i < frames; ++i) {
        Image &frame = image.laterFrames[i - 1];
        WarnOfBlocksLeftOut(frame.metadata, job);
        if (!FilterFrame(plugin, choices, frame, job, progress)) {
            // The line names the frame after the file's name.
            const std::string reason = job->error.substr(job->input.size() + 2);
            return job->Fail(job->input + ": frame " + std::to_string(i + 1) + " of " + std::to_string(frames) +
                             ": " + reason);
        }
    }
    return true;
}

// The plug-in's rows come from the decoder as it asks for them and go on to
// the encoder, which writes the output beside its target as they come.
bool FilterStreamed(const PluginLibrary &plugin, const ApplyChoices &choices, FileJob *job,
                    const RowProgress &progress) {
    StreamedFile &stream = *job->stream;
    std::string error;
    // Before the encoder starts: it writes the metadata first.
    WarnOfBlocksLeftOut(stream.metadata(), job);
    FilterThumbnail(plugin, choices, stream.metadata(), job);
    if (!stream.Start(job->output, job->settings, choices.force, &error))
        return job->Fail(job->output + ": " + (error.find("exists") == 0 ? error : "cannot write: " + error));
    const ExchangeResult result = ExchangeRows(plugin.proc, stream.rows(), choices.settingsForPlugin, progress);
    const int32_t handedOn = stream.FinishRows(&error);
    if (!error.empty()) return job->Fail(job->input + ": " + error);
    if (!CheckExchange(result, stream.layout().height, job)) return false;
    if (handedOn != stream.layout().height)
        return job->Fail(job->input + ": the plug-in handed back " + std::to_string(handedOn) + " of " +
                         std::to_string(stream.layout().height) + " rows in order; no output written");
    if (choices.listMetadata) {
        // The rows are not kept: one grey pixel or one of colour stands
        // for them, for an output that is grey when every pixel is.
        Image described;
        described.metadata = stream.metadata();
        described.bgr = {0, 0, static_cast<uint8_t>(stream.wroteGrey() ? 0 : 255)};
        job->metadataLine = job->input + ": " + DescribeMetadataJourney(described, job->settings.metadata);
    }
    return true;
}

}  // namespace

bool ReadAndDecode(const ApplyChoices &choices, FileJob *job) {
    if (job->failed()) return false;
    return WithinMemory(job, job->input, [&] { return ReadAndDecodeStep(choices, job); });
}

bool Filter(const PluginLibrary &plugin, const ApplyChoices &choices, FileJob *job, const RowProgress &progress) {
    return WithinMemory(job, job->input, [&] {
        return job->stream != nullptr ? FilterStreamed(plugin, choices, job, progress)
                                      : FilterWhole(plugin, choices, job, progress);
    });
}

bool EncodeAndWrite(const ApplyChoices &choices, FileJob *job) {
    return WithinMemory(job, job->output, [&] { return EncodeAndWriteStep(choices, job); });
}

bool CommitOutput(FileJob *job) {
    if (job->written == nullptr) return !job->failed();
    std::string error;
    const bool committed = job->written->Commit(&error);
    job->written.reset();
    return committed || job->Fail(job->output + ": cannot write: " + error);
}
