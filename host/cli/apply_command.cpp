// apply: every input through the plug-in, as one batch. The batch reports
// here, where its lines go to the console: the progress line on a
// terminal, one line for each file that failed, and with --verbose one
// line for each file that went well, of its metadata.
#include <windows.h>

#include "host/batch/batch_pipeline.h"
#include "host/batch/batch_plan.h"
#include "host/batch/batch_run.h"
#include "host/cli/commands.h"
#include "host/cli/console_output.h"
#include "host/cli/exit_status.h"
#include "host/cli/open_plugin.h"
#include "host/cli/progress_line.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/plugin_host/crash_report.h"
#include "host/text/wide_text.h"

namespace {

bool IsFolder(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    // A failed lookup returns a value with every bit set, the directory bit included, so it is
    // ruled out first; otherwise a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "3/32 done, photo.jpg" for a batch, "photo.jpg" for a single file.
std::string Label(size_t done, size_t total, const std::string &input) {
    return total > 1 ? std::to_string(done) + "/" + std::to_string(total) + " done, " + BaseName(input)
                     : BaseName(input);
}

// FILTERHOST_STREAM_ABOVE_PIXELS moves the size from which images stream
// (0: every image whose format streams), for tests and for measuring.
int64_t StreamAbovePixels() {
    wchar_t value[32];
    const DWORD n = GetEnvironmentVariableW(L"FILTERHOST_STREAM_ABOVE_PIXELS", value, 32);
    // A result of 0 means unset or empty. When the buffer is too small the call returns the size
    // it needs, so from 32 up `value` holds no usable text and the built-in limit stands.
    if (n == 0 || n >= 32) return kStreamAbovePixels;
    wchar_t *end = nullptr;
    const long long pixels = wcstoll(value, &end, 10);
    // The whole value must be a number: "5000" is taken, while "5000px" or "-1" falls back to the
    // built-in limit.
    return *end == L'\0' && pixels >= 0 ? pixels : kStreamAbovePixels;
}

// Turns the batch's callbacks into console lines. Each message method clears the progress line
// first, so its text does not land on a half-written row. With progress off, messages still come
// out.
class ConsoleReport : public BatchReport {
public:
    explicit ConsoleReport(bool showProgress) : progress_(showProgress) {}

    void Filtering(size_t done, size_t total, const std::string &input) override {
        // Kept for RowsFiltered, which extends it: "3/32 done, photo.jpg: row 200/1080".
        label_ = Label(done, total, input);
        // Forced, so a new file's name shows at once; the row counts that follow are throttled by
        // ProgressLine.
        progress_.Show(label_, true);
    }
    void RowsFiltered(int32_t rowsDone, int32_t height) override {
        progress_.Show(label_ + ": row " + std::to_string(rowsDone) + "/" + std::to_string(height));
    }
    void FileFailed(const std::string &line) override {
        progress_.Clear();
        Fail(line);
    }
    void FileWarning(const std::string &line) override {
        progress_.Clear();
        Fail("warning: " + line);
    }
    void FileNote(const std::string &line) override {
        progress_.Clear();
        Write(stdout, line + "\n");
    }
    void Idle() override { progress_.Clear(); }

private:
    ProgressLine progress_;
    std::string label_;
};

}  // namespace

int Apply(const Arguments &args) {
    if (args.inputs.empty()) return UsageError("apply needs at least one input");
    // Equal emptiness means both were given or neither, so exactly one destination gets past this
    // line.
    if (args.output.empty() == args.outDir.empty()) return UsageError("apply needs either -o OUTPUT or --out-dir DIR");
    std::vector<FileJob> jobs = ExpandInputs(args.inputs);
    // Counts the jobs ExpandInputs returned, not the arguments, so a single argument that yields
    // two files is refused too.
    if (!args.output.empty() && jobs.size() > 1) return UsageError("-o takes a single input; use --out-dir for several");
    if (!args.outDir.empty() && !IsFolder(args.outDir)) {
        Fail("output directory '" + args.outDir + "' not found");
        return kUsage;
    }
    PluginLibrary plugin;
    ApplyChoices choices;
    choices.force = args.force;
    choices.quality = args.quality;
    choices.lossless = args.lossless;
    choices.flush = !args.noFlush;
    if (args.strip && !args.keep.empty()) return UsageError("--strip and --keep go apart: --keep strips what it does not name");
    if (args.strip) choices.kept = StripBlocks();
    std::string error;
    if (!args.keep.empty() && !ParseKeptBlocks(args.keep, &choices.kept, &error)) return UsageError(error);
    choices.streamAbovePixels = StreamAbovePixels();
    choices.listMetadata = args.verbose;
    // Opened only after the argument checks above, so a usage error loads nothing. Once this
    // succeeds, the path below has to end in UnloadPlugin.
    if (const int status = OpenPluginFor(args, NeededExport::FilterProc, &plugin, &choices.settingsForPlugin);
        status != kOk)
        return status;
    NameOutputs(args.output, args.outDir, &jobs);
    InstallCrashReport(Fail, kPluginUnusable);

    const size_t total = jobs.size();
    ConsoleReport report(!args.quiet && StderrIsTerminal());
    // RunBatch works with the loaded library, so unloading waits until it returns with the count
    // of failed files.
    const size_t failed =
        RunBatch(jobs, choices, plugin, WorkerCount(args.jobs, total, MostDefaultWorkers(jobs, choices.streamAbovePixels)), report);
    UnloadPlugin(&plugin);
    if (failed > 0 && total > 1) Fail(std::to_string(failed) + " of " + std::to_string(total) + " files failed");
    return failed == 0 ? kOk : kSomeFileFailed;
}
