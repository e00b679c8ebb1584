// apply: every input through the plug-in. Files are read, decoded, encoded
// and written on worker threads; the plug-in sees one image at a time, on
// this thread, in input order. Messages come in input order too, so a
// batch says the same whatever the number of workers.
#include <windows.h>

#include "host/batch_pipeline.h"
#include "host/batch_plan.h"
#include "host/commands.h"
#include "host/console_output.h"
#include "host/crash_report.h"
#include "host/exit_status.h"
#include "host/plugin_session.h"
#include "host/progress_line.h"
#include "host/wide_text.h"

namespace {

// Files in memory at once are twice the workers, and a 12-MP image takes
// about 130 MB while it is encoded: the 32-bit build (large-address aware,
// so 4 GB of address space on 64-bit Windows) holds no more than this many
// workers' worth by default.
#ifdef _WIN64
constexpr unsigned kMostDefaultWorkers = 64;
#else
constexpr unsigned kMostDefaultWorkers = 8;
#endif

bool IsFolder(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "3/32 done, photo.jpg" for a batch, "photo.jpg" for a single file.
std::string Label(size_t done, size_t total, const std::string &input) {
    return total > 1 ? std::to_string(done) + "/" + std::to_string(total) + " done, " + BaseName(input)
                     : BaseName(input);
}

// One batch: the stages each file goes through, and what it reports.
class BatchRun {
public:
    BatchRun(std::vector<FileJob> &jobs, const ApplyChoices &choices, const PluginLibrary &plugin, bool showProgress)
        : jobs_(jobs), choices_(choices), plugin_(plugin), progress_(showProgress) {}

    // Returns how many files failed.
    size_t Run(unsigned workers) {
        BatchStages stages;
        stages.load = [this](size_t i) { return ReadAndDecode(choices_, &jobs_[i]); };
        stages.process = [this](size_t i) { return FilterOne(i); };
        stages.save = [this](size_t i) { EncodeAndWrite(choices_, &jobs_[i]); };
        stages.finished = [this](size_t i) { Report(i); };
        BatchPipeline pipeline(jobs_.size(), workers, stages);
        pipeline_ = &pipeline;
        pipeline.Run();
        progress_.Clear();
        return failed_;
    }

private:
    bool FilterOne(size_t i) {
        const std::string label = Label(done_, jobs_.size(), jobs_[i].input);
        progress_.Show(label, true);
        EnterPlugin(jobs_[i].input, [this] {
            progress_.Clear();
            pipeline_->FinishEarlierFiles();
        });
        const bool ok = Filter(plugin_, choices_, &jobs_[i], [&](int32_t row, int32_t height) {
            progress_.Show(label + ": row " + std::to_string(row) + "/" + std::to_string(height));
        });
        LeavePlugin();
        return ok;
    }

    void Report(size_t i) {
        ++done_;
        if (!jobs_[i].failed()) return;
        ++failed_;
        progress_.Clear();
        Fail(jobs_[i].error);
    }

    std::vector<FileJob> &jobs_;
    const ApplyChoices &choices_;
    const PluginLibrary &plugin_;
    ProgressLine progress_;
    BatchPipeline *pipeline_ = nullptr;
    size_t done_ = 0, failed_ = 0;
};

}  // namespace

int Apply(const Arguments &args) {
    if (args.inputs.empty()) return UsageError("apply needs at least one input");
    if (args.output.empty() == args.outDir.empty()) return UsageError("apply needs either -o OUTPUT or --out-dir DIR");
    std::vector<FileJob> jobs = ExpandInputs(args.inputs);
    if (!args.output.empty() && jobs.size() > 1) return UsageError("-o takes a single input; use --out-dir for several");
    if (!args.outDir.empty() && !IsFolder(args.outDir)) {
        Fail("output directory '" + args.outDir + "' not found");
        return kUsage;
    }
    PluginLibrary plugin;
    ApplyChoices choices;
    choices.force = args.force;
    choices.quality = args.quality;
    if (const int status =
            OpenPlugin(args.plugin, NeededExport::FilterProc, args.settingsDir, &plugin, &choices.settingsForPlugin);
        status != kOk)
        return status;
    NameOutputs(args.output, args.outDir, &jobs);
    InstallCrashReport();

    const size_t total = jobs.size();
    const size_t failed = BatchRun(jobs, choices, plugin, !args.quiet && StderrIsTerminal())
                              .Run(WorkerCount(args.jobs, total, kMostDefaultWorkers));
    UnloadPlugin(&plugin);
    if (failed > 0 && total > 1) Fail(std::to_string(failed) + " of " + std::to_string(total) + " files failed");
    return failed == 0 ? kOk : kSomeFileFailed;
}
