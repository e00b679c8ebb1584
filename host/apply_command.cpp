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
// about 130 MB while it is encoded: the 32-bit build's 2 GB address space
// holds no more than this many workers' worth by default.
#ifdef _WIN64
constexpr unsigned kMostDefaultWorkers = 64;
#else
constexpr unsigned kMostDefaultWorkers = 4;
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

    ProgressLine progress(!args.quiet && StderrIsTerminal());
    const size_t total = jobs.size();
    size_t done = 0, failed = 0;
    BatchPipeline *running = nullptr;
    BatchStages stages;
    stages.load = [&](size_t i) { return ReadAndDecode(choices, &jobs[i]); };
    stages.process = [&](size_t i) {
        const std::string label = Label(done, total, jobs[i].input);
        progress.Show(label, true);
        EnterPlugin(jobs[i].input, [&] {
            progress.Clear();
            running->FinishEarlierFiles();
        });
        const bool ok = Filter(plugin, choices, &jobs[i], [&](int32_t row, int32_t height) {
            progress.Show(label + ": row " + std::to_string(row) + "/" + std::to_string(height));
        });
        LeavePlugin();
        return ok;
    };
    stages.save = [&](size_t i) { EncodeAndWrite(choices, &jobs[i]); };
    stages.finished = [&](size_t i) {
        ++done;
        if (!jobs[i].failed()) return;
        ++failed;
        progress.Clear();
        Fail(jobs[i].error);
    };
    BatchPipeline pipeline(total, WorkerCount(args.jobs, total, kMostDefaultWorkers), stages);
    running = &pipeline;
    pipeline.Run();
    progress.Clear();
    UnloadPlugin(&plugin);
    if (failed > 0 && total > 1) Fail(std::to_string(failed) + " of " + std::to_string(total) + " files failed");
    return failed == 0 ? kOk : kSomeFileFailed;
}
