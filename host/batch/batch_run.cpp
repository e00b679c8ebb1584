/*
 * Takes a batch of files through load, filter, save and commit steps, each step working on one job
 * by its index. The steps leave their failures in the job, and a closing step per file reads them
 * there to count and report. The job list is held by reference, so it must keep its size and place
 * while the pipeline runs. Choosing how many workers a batch may have is a separate question,
 * answered from the jobs' outputs and input headers.
 */
#include "host/batch/batch_run.h"

#include "host/batch/batch_pipeline.h"
#include "host/plugin_host/crash_report.h"

namespace {

// The stages each file goes through, and what the batch reports of them.
class BatchRun {
public:
    BatchRun(std::vector<FileJob> &jobs, const ApplyChoices &choices, const PluginLibrary &plugin, BatchReport &report)
        : jobs_(jobs), choices_(choices), plugin_(plugin), report_(report) {}

    size_t Run(unsigned workers) {
        BatchStages stages;
        stages.load = [this](size_t i) { return ReadAndDecode(choices_, &jobs_[i]); };
        stages.process = [this](size_t i) { return FilterOne(i); };
        // The result is dropped here because a failed save has already put its line in the job,
        // where Finished looks for it.
        stages.save = [this](size_t i) { EncodeAndWrite(choices_, &jobs_[i]); };
        stages.commit = [this](size_t i) { CommitOutput(&jobs_[i]); };
        FlushOutputsToDisk(choices_.flush);
        stages.finished = [this](size_t i) { Finished(i); };
        BatchPipeline pipeline(jobs_.size(), workers, stages);
        // Set before the pipeline runs, since the callback that FilterOne hands to EnterPlugin
        // goes through this pointer.
        pipeline_ = &pipeline;
        pipeline.Run();
        report_.Idle();
        return failed_;
    }

private:
    bool FilterOne(size_t i) {
        report_.Filtering(done_, jobs_.size(), jobs_[i].input);
        EnterPlugin(jobs_[i].input, [this] {
            report_.Idle();
            pipeline_->FinishEarlierFiles();
        });
        const bool ok = Filter(plugin_, choices_, &jobs_[i],
                               [this](int32_t row, int32_t height) { report_.RowsFiltered(row, height); });
        LeavePlugin();
        return ok;
    }

    // A failed job reports its error alone, even when a metadata line was recorded before it
    // failed.
    void Finished(size_t i) {
        ++done_;
        if (!jobs_[i].failed()) {
            for (const std::string &warning : jobs_[i].warnings) report_.FileWarning(warning);
            if (!jobs_[i].metadataLine.empty()) report_.FileNote(jobs_[i].metadataLine);
            return;
        }
        ++failed_;
        report_.FileFailed(jobs_[i].error);
    }

    std::vector<FileJob> &jobs_;
    const ApplyChoices &choices_;
    const PluginLibrary &plugin_;
    BatchReport &report_;
    BatchPipeline *pipeline_ = nullptr;
    size_t done_ = 0, failed_ = 0;
};

}  // namespace

unsigned MostDefaultWorkers(const std::vector<FileJob> &jobs, int64_t streamAbovePixels) {
    // One file gets one worker whatever its kind: its header need not be
    // read twice to tell.
    if (jobs.size() <= 1) return 1;
    // The first file that does not stream settles the answer, and a failed job or an unknown
    // output format counts as one. In a 32-bit build three streaming files give 64, while two
    // beside one that does not stream give 8.
    for (const FileJob &job : jobs) {
        const ImageFormatRow *output = OutputFormatForName(job.output);
        StreamedFile probe;
        std::string error;
        if (job.failed() || output == nullptr || output->encodeRows == nullptr ||
            !probe.Open(job.input, *output, streamAbovePixels, &error))
            return kMostDefaultWorkers;
    }
    return kMostStreamedWorkers;
}

size_t RunBatch(std::vector<FileJob> &jobs, const ApplyChoices &choices, const PluginLibrary &plugin, unsigned workers,
                BatchReport &report) {
    return BatchRun(jobs, choices, plugin, report).Run(workers);
}
