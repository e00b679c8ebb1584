// Runs a batch of files through three stages: loading and saving on worker
// threads, and a middle stage on the calling thread, one file at a time in
// input order (the plug-in's interface was made for one caller); then, for
// a saved file, an optional last one (making it durable) on a thread of
// its own, so that the workers go on to the next files meanwhile. A file's
// end is reported on the calling thread in input order too, whatever order
// the workers finish in. At most two files per worker are in flight, from
// the start of their loading to the end of their saving, which bounds the
// memory the batch holds. The workers are tasks on the process's kept
// threads, whose parts (a codec's stripes) take every thread left idle:
// as the batch runs out of files, its last files get the cores.
#ifndef FILTERHOST_BATCH_PIPELINE_H
#define FILTERHOST_BATCH_PIPELINE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

struct BatchStages {
    // On a worker. False: the file went wrong and needs no further stage.
    std::function<bool(size_t file)> load;
    // On the calling thread, in input order. False as for `load`.
    std::function<bool(size_t file)> process;
    // On a worker.
    std::function<void(size_t file)> save;
    // Where set, after `save`, on a thread of its own, one file after another.
    std::function<void(size_t file)> commit;
    // On the calling thread, in input order, once for every file.
    std::function<void(size_t file)> finished;
};

class BatchPipeline {
public:
    BatchPipeline(size_t files, unsigned workers, BatchStages stages);
    BatchPipeline(const BatchPipeline &) = delete;
    BatchPipeline &operator=(const BatchPipeline &) = delete;

    void Run();

    // For the calling thread while `process` runs and cannot return (the
    // plug-in crashed): waits for the earlier files to be saved and reports
    // them, so they end as they would have in a batch that went on.
    void FinishEarlierFiles();

private:
    enum class Stage { Waiting, Loading, Loaded, Saving, Committing, Done };

    void Work();
    // One load or save from the queues, on the calling thread; false when
    // there was none. Only where no worker could be started.
    bool WorkOnce(std::unique_lock<std::mutex> &lock);
    void Commit();
    void ReportFinished(std::unique_lock<std::mutex> &lock);

    const size_t files_;
    const unsigned workers_;
    const size_t inFlightLimit_;
    BatchStages stages_;

    std::mutex mutex_;
    std::condition_variable workToDo_;  // for the workers
    std::condition_variable stageDone_;  // for the calling thread
    std::condition_variable toCommitOrStop_;  // for the committing thread
    std::deque<size_t> toLoad_, toSave_, toCommit_;
    std::vector<Stage> stage_;
    size_t admitted_ = 0;   // files handed to the workers so far
    size_t processed_ = 0;  // files past the middle stage
    size_t reported_ = 0;
    size_t inFlight_ = 0;
    bool stopping_ = false;
};

// `requested` workers, or when that is 0 one per processor up to
// `mostByDefault`; never more than there are files.
unsigned WorkerCount(int requested, size_t files, unsigned mostByDefault);

#endif
