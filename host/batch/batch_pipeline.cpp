/*
 * Moves files through their stages under one mutex: the calling thread admits files, runs the
 * middle stage and reports, while workers take loads and saves from two queues. Every stage
 * callback runs with the mutex released, so a slow one doesn't hold up the others. stage_ records
 * where each file stands, and the counters admitted_, processed_ and reported_ only move forward,
 * in input order.
 */
#include "host/batch/batch_pipeline.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "host/codecs/shared/parallel_work.h"

// Zero workers count as one, because a limit of 0 would admit nothing and Run would never end.
// Three workers give a limit of 6 files.
BatchPipeline::BatchPipeline(size_t files, unsigned workers, BatchStages stages)
    : files_(files),
      workers_(std::max(1u, workers)),
      inFlightLimit_(2 * static_cast<size_t>(std::max(1u, workers))),
      stages_(std::move(stages)),
      stage_(files, Stage::Waiting) {}

void BatchPipeline::Run() {
    PoolTask committing;
    // Without a commit task, saving and committing become one step. This has to be settled before
    // any worker starts, as workers call stages_.save without holding the mutex.
    if (stages_.commit && !committing.Start([this] { Commit(); })) {
        // Durable at once, then, on the worker that saved the file.
        stages_.save = [save = stages_.save, commit = stages_.commit](size_t file) {
            save(file);
            commit(file);
        };
        // Makes WorkOnce mark a saved file Done itself; left in Committing, the file would wait
        // for a thread that isn't there.
        stages_.commit = nullptr;
    }
    std::vector<std::unique_ptr<PoolTask>> workers;
    for (unsigned i = 0; i < workers_; ++i) {
        workers.emplace_back(new PoolTask);
        // The first task that can't start ends the attempt, and the batch goes on with the workers
        // it has. With none, the loop below does the loads and saves itself through WorkOnce.
        if (!workers.back()->Start([this] { Work(); })) {
            workers.pop_back();
            break;
        }
    }

    std::unique_lock<std::mutex> lock(mutex_);
    while (reported_ < files_) {
        while (admitted_ < files_ && inFlight_ < inFlightLimit_) {
            toLoad_.push_back(admitted_++);
            ++inFlight_;
            workToDo_.notify_one();
        }
        ReportFinished(lock);
        // ReportFinished may have reported this file already, so reported_ can be ahead of
        // processed_ for a moment.
        if (processed_ < admitted_ && stage_[processed_] == Stage::Done) {
            ++processed_;  // it failed to load
            continue;
        }
        if (processed_ < admitted_ && stage_[processed_] == Stage::Loaded) {
            // processed_ stays on this file until process returns: FinishEarlierFiles takes it as
            // the current file and reports only those before it.
            const size_t file = processed_;
            lock.unlock();
            const bool ok = stages_.process(file);
            lock.lock();
            ++processed_;
            if (ok) {
                stage_[file] = Stage::Saving;
                toSave_.push_back(file);
                workToDo_.notify_one();
            } else {
                stage_[file] = Stage::Done;
                // A file that ends here never reaches a save, so its place is given back now.
                --inFlight_;
            }
            continue;
        }
        if (workers.empty() && WorkOnce(lock)) continue;
        if (reported_ < files_) stageDone_.wait(lock);
    }
    stopping_ = true;
    workToDo_.notify_all();
    toCommitOrStop_.notify_all();
    // The woken threads need the mutex to leave their waits, so holding it across the Wait calls
    // would deadlock.
    lock.unlock();
    for (std::unique_ptr<PoolTask> &worker : workers) worker->Wait();
    committing.Wait();
}

void BatchPipeline::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workToDo_.wait(lock, [this] { return stopping_ || !toSave_.empty() || !toLoad_.empty(); });
        if (!WorkOnce(lock)) return;  // stopping, and nothing left
    }
}

bool BatchPipeline::WorkOnce(std::unique_lock<std::mutex> &lock) {
    // Saving first: it ends a file and frees its memory.
    if (!toSave_.empty()) {
        const size_t file = toSave_.front();
        toSave_.pop_front();
        lock.unlock();
        stages_.save(file);
        lock.lock();
        // The place is free before the commit, so files waiting to be committed don't keep new
        // ones from loading.
        --inFlight_;
        if (stages_.commit) {
            stage_[file] = Stage::Committing;
            toCommit_.push_back(file);
            toCommitOrStop_.notify_one();
        } else {
            stage_[file] = Stage::Done;
        }
    } else if (!toLoad_.empty()) {
        const size_t file = toLoad_.front();
        toLoad_.pop_front();
        stage_[file] = Stage::Loading;
        lock.unlock();
        const bool ok = stages_.load(file);
        lock.lock();
        stage_[file] = ok ? Stage::Loaded : Stage::Done;
        if (!ok) --inFlight_;
    } else {
        return false;
    }
    stageDone_.notify_all();
    return true;
}

// The saved files in the order they were saved in. The batch ends only
// once every file is reported, so none is left here then.
void BatchPipeline::Commit() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        toCommitOrStop_.wait(lock, [this] { return stopping_ || !toCommit_.empty(); });
        if (toCommit_.empty()) return;
        const size_t file = toCommit_.front();
        toCommit_.pop_front();
        lock.unlock();
        stages_.commit(file);
        lock.lock();
        stage_[file] = Stage::Done;
        stageDone_.notify_all();
    }
}

// Stops at the first file that isn't Done. With file 0 Saving and file 1 Done nothing is reported;
// once file 0 is Done, both are, 0 first.
void BatchPipeline::ReportFinished(std::unique_lock<std::mutex> &lock) {
    while (reported_ < files_ && stage_[reported_] == Stage::Done) {
        const size_t file = reported_++;
        lock.unlock();
        stages_.finished(file);
        lock.lock();
    }
}

// Takes the mutex itself, so it may only be called where the caller doesn't hold it, as inside
// process. The current file stays unreported.
void BatchPipeline::FinishEarlierFiles() {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t current = processed_;
    stageDone_.wait(lock, [&] {
        for (size_t file = reported_; file < current; ++file)
            if (stage_[file] != Stage::Done) return false;
        return true;
    });
    while (reported_ < current) {
        const size_t file = reported_++;
        lock.unlock();
        stages_.finished(file);
        lock.lock();
    }
}

// An explicit request isn't held to mostByDefault: 20 requested with a default limit of 8 gives 20
// for 100 files, and 5 for 5 files. An empty batch still gives 1.
unsigned WorkerCount(int requested, size_t files, unsigned mostByDefault) {
    unsigned n = requested > 0 ? static_cast<unsigned>(requested)
                               : std::min(std::thread::hardware_concurrency(), mostByDefault);
    // hardware_concurrency may return 0 when the number is unknown.
    if (n == 0) n = 1;
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(n, files)));
}
