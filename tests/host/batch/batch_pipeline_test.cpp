// The batch pipeline with stages that take different times: the middle
// stage runs on the calling thread in input order, every file is reported
// once and in input order, at most two files per worker are in flight, and
// the workers do overlap.
#include "host/batch/batch_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Loads take 0 to 4 ms, so the workers finish out of input order; the
// middle stage takes longer, as the plug-in does against a decoder shared
// among many workers, so that loaded files would pile up without a bound.
void LoadDelay(size_t file) { std::this_thread::sleep_for(std::chrono::milliseconds(4 - file % 5)); }
void ProcessDelay() { std::this_thread::sleep_for(std::chrono::milliseconds(4)); }

struct Record {
    std::mutex mutex;
    std::vector<size_t> processed, finished, saved;
    std::vector<std::thread::id> processThreads;
    std::atomic<int> inFlight{0}, mostInFlight{0}, loading{0}, mostLoading{0};

    static void Raise(std::atomic<int> &most, int now) {
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
};

// `loadFails` and `processFails` pick the files that go wrong at each stage.
BatchStages Stages(Record &r, bool (*loadFails)(size_t), bool (*processFails)(size_t)) {
    BatchStages s;
    s.load = [&r, loadFails](size_t file) {
        Record::Raise(r.mostInFlight, ++r.inFlight);
        Record::Raise(r.mostLoading, ++r.loading);
        LoadDelay(file);
        --r.loading;
        if (loadFails(file)) {
            --r.inFlight;
            return false;
        }
        return true;
    };
    s.process = [&r, processFails](size_t file) {
        ProcessDelay();
        std::lock_guard<std::mutex> hold(r.mutex);
        r.processed.push_back(file);
        r.processThreads.push_back(std::this_thread::get_id());
        if (processFails(file)) {
            --r.inFlight;
            return false;
        }
        return true;
    };
    s.save = [&r](size_t file) {
        std::this_thread::sleep_for(std::chrono::milliseconds(file % 3));
        {
            std::lock_guard<std::mutex> hold(r.mutex);
            r.saved.push_back(file);
        }
        --r.inFlight;
    };
    s.finished = [&r](size_t file) {
        std::lock_guard<std::mutex> hold(r.mutex);
        r.finished.push_back(file);
    };
    return s;
}

bool Never(size_t) { return false; }
bool EveryFifth(size_t file) { return file % 5 == 2; }
bool EverySeventh(size_t file) { return file % 7 == 3; }

std::vector<size_t> Upto(size_t n, bool (*skip)(size_t) = Never) {
    std::vector<size_t> v;
    for (size_t i = 0; i < n; ++i)
        if (!skip(i)) v.push_back(i);
    return v;
}

TEST(BatchPipeline, OrderAndBoundForEveryWorkerCount) {
    for (const unsigned workers : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(workers);
        const size_t files = 30;
        Record r;
        BatchPipeline(files, workers, Stages(r, EveryFifth, EverySeventh)).Run();

        EXPECT_EQ(r.finished, Upto(files));
        EXPECT_EQ(r.processed, Upto(files, EveryFifth));
        std::vector<size_t> saved = r.saved;
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, Upto(files, [](size_t f) { return EveryFifth(f) || EverySeventh(f); }));
        for (const std::thread::id id : r.processThreads) EXPECT_EQ(id, std::this_thread::get_id());
        EXPECT_LE(r.mostInFlight.load(), static_cast<int>(2 * workers));
        if (workers > 1) {
            EXPECT_GE(r.mostLoading.load(), 2) << "the workers never loaded two files at once";
        }
    }
}

TEST(BatchPipeline, FinishesEarlierFilesFromInsideTheMiddleStage) {
    const size_t files = 20, stopAt = 12;
    Record r;
    BatchStages stages = Stages(r, Never, Never);
    BatchPipeline *pipeline = nullptr;
    std::vector<size_t> finishedBeforeStop, savedBeforeStop;
    const auto process = stages.process;
    stages.process = [&](size_t file) {
        if (file == stopAt) {
            pipeline->FinishEarlierFiles();
            std::lock_guard<std::mutex> hold(r.mutex);
            finishedBeforeStop = r.finished;
            savedBeforeStop = r.saved;
        }
        return process(file);
    };
    BatchPipeline p(files, 4, stages);
    pipeline = &p;
    p.Run();
    EXPECT_EQ(finishedBeforeStop, Upto(stopAt));
    std::sort(savedBeforeStop.begin(), savedBeforeStop.end());
    EXPECT_EQ(savedBeforeStop, Upto(stopAt));
    EXPECT_EQ(r.finished, Upto(files));
}

// The last stage runs apart from the workers: with one worker, file 0's
// commit lasts until file 2 has begun loading, which that worker does
// only once it is free of file 0. Each saved file is committed once, after
// its save, and reported only after its commit; files that failed earlier
// are not committed.
TEST(BatchPipeline, CommitsApartFromTheWorkersBeforeReporting) {
    const size_t files = 12;
    Record r;
    BatchStages stages = Stages(r, EveryFifth, EverySeventh);
    std::mutex lock;
    std::condition_variable loadBegun;
    std::vector<size_t> committed, loadsBegun;
    std::vector<bool> committedBeforeSaved(files, false);
    bool waitedInVain = false;
    const auto load = stages.load;
    stages.load = [&](size_t file) {
        {
            std::lock_guard<std::mutex> hold(lock);
            loadsBegun.push_back(file);
            loadBegun.notify_all();
        }
        return load(file);
    };
    stages.commit = [&](size_t file) {
        std::unique_lock<std::mutex> hold(lock);
        {
            std::lock_guard<std::mutex> records(r.mutex);
            if (std::find(r.saved.begin(), r.saved.end(), file) == r.saved.end()) committedBeforeSaved[file] = true;
        }
        if (file == 0 &&
            !loadBegun.wait_for(hold, std::chrono::seconds(20), [&] {
                return std::find(loadsBegun.begin(), loadsBegun.end(), 2) != loadsBegun.end();
            }))
            waitedInVain = true;
        committed.push_back(file);
    };
    const auto finished = stages.finished;
    stages.finished = [&](size_t file) {
        {
            std::lock_guard<std::mutex> hold(lock);
            const bool failed = EveryFifth(file) || EverySeventh(file);
            EXPECT_EQ(std::find(committed.begin(), committed.end(), file) != committed.end(), !failed) << file;
        }
        finished(file);
    };
    BatchPipeline(files, 1, stages).Run();
    EXPECT_FALSE(waitedInVain) << "the commit held up the worker";
    std::sort(committed.begin(), committed.end());
    EXPECT_EQ(committed, Upto(files, [](size_t f) { return EveryFifth(f) || EverySeventh(f); }));
    for (size_t file = 0; file < files; ++file) EXPECT_FALSE(committedBeforeSaved[file]) << "committed before saved: " << file;
    EXPECT_EQ(r.finished, Upto(files));
}

TEST(BatchPipeline, WorkerCount) {
    EXPECT_EQ(WorkerCount(3, 10, 64), 3u);
    EXPECT_EQ(WorkerCount(8, 10, 4), 8u) << "a number asked for is not capped";
    EXPECT_EQ(WorkerCount(8, 2, 64), 2u);
    EXPECT_EQ(WorkerCount(5, 0, 64), 1u);
    EXPECT_EQ(WorkerCount(0, 1000, 1), 1u);
    EXPECT_GE(WorkerCount(0, 1000, 64), 1u);
}

}  // namespace
