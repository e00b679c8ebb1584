#include "host/batch/file_job.h"

#include <new>

#include "host/codecs/image_codec.h"
#include "host/codecs/metadata_summary.h"
#include "host/batch/output_file.h"

namespace {

bool ReadAndDecodeStep(const ApplyChoices &choices, FileJob *job) {
    if (OutputFormatForName(job->output) == ImageFormat::Unknown)
        return job->Fail(job->output + ": unsupported output format (use " + WrittenExtensions() + ")");
    std::string error;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(job->input, &bytes, &error)) return job->Fail(job->input + ": cannot read: " + error);
    if (!choices.force && FileExists(job->output))
        return job->Fail(job->output + ": exists (use --force to replace it)");
    if (!DecodeImage(bytes, job->input, &job->image, &error)) return job->Fail(job->input + ": " + error);
    return true;
}

bool EncodeAndWriteStep(const ApplyChoices &choices, FileJob *job) {
    std::string error;
    std::vector<uint8_t> encoded;
    EncodeSettings settings;
    settings.jpegQuality = choices.quality;
    settings.strip = choices.strip;
    const ImageFormat format = OutputFormatForName(job->output);
    if (choices.listMetadata)
        job->metadataLine = job->input + ": " + DescribeMetadataJourney(job->image, format, settings);
    const bool encodedOk = EncodeImage(job->image, format, settings, &encoded, &error);
    job->image = Image();
    if (!encodedOk) return job->Fail(job->output + ": " + error);
    if (!WriteFileAtomically(job->output, encoded, choices.force, &error))
        return job->Fail(job->output + ": cannot write: " + error);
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

}  // namespace

bool ReadAndDecode(const ApplyChoices &choices, FileJob *job) {
    if (job->failed()) return false;
    return WithinMemory(job, job->input, [&] { return ReadAndDecodeStep(choices, job); });
}

bool Filter(const PluginLibrary &plugin, const ApplyChoices &choices, FileJob *job, const RowProgress &progress) {
    Image &image = job->image;
    const RowImage rows{image.width, image.height, image.bgr.data()};
    const ExchangeResult result = ExchangeRows(plugin.proc, rows, choices.settingsForPlugin, progress);
    if (result.filterResult == 0)
        return job->Fail(job->input + ": the plug-in refused the image (FilterProc returned 0); no output written");
    if (result.badCalls != 0 || result.missingBuffers != 0 || result.rowsWritten < image.height) {
        std::string what = "handed back " + std::to_string(result.rowsWritten) + " of " + std::to_string(image.height) +
                           " rows";
        if (result.badCalls != 0) what += " and asked for rows outside the image";
        if (result.missingBuffers != 0) what += " and passed no row buffer";
        return job->Fail(job->input + ": the plug-in " + what + "; no output written");
    }
    return true;
}

bool EncodeAndWrite(const ApplyChoices &choices, FileJob *job) {
    return WithinMemory(job, job->output, [&] { return EncodeAndWriteStep(choices, job); });
}
