#include "host/codecs/shared/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Enough for every processor of a large machine; a thread kept idle costs
// its stack's address space, 2 MB reserved of the 32-bit build's 2 GB.
constexpr unsigned kMostKeptThreads = 16;

// One call of RunParts: its parts are taken in turn by whichever thread
// comes, the caller's first.
struct Job {
    const std::function<void(unsigned)> *work;
    unsigned parts;
    std::atomic<unsigned> next{0};
    // Under the pool's lock: the parts ended, and the kept threads that
    // hold the job, which must outlive them.
    unsigned ended = 0, holders = 0;
    std::exception_ptr failure;
    std::condition_variable allEnded;
};

}  // namespace

// One PoolTask's run, shared by the task and the thread that runs it.
struct PoolTask::State {
    std::function<void()> work;
    bool ended = false;
    std::exception_ptr failure;
    std::condition_variable done;
};

namespace {

// Threads that PoolTask work may hold beside the parts' own: a batch's
// workers and their writers' tasks.
constexpr unsigned kMostTaskThreads = 160;

class Pool {
public:
    void Run(Job *job);
    bool Start(const std::shared_ptr<PoolTask::State> &task);
    std::mutex &lock() { return lock_; }
    unsigned Starting();
    void Settle();

private:
    void Post(Job *job);
    bool StartOne();
    void StartOneIfWanted();
    void RunPart(Job *job, unsigned part);
    void TakeParts(Job *job);
    void Serve();
    Job *Waiting();

    std::mutex lock_;
    std::condition_variable work_;
    std::deque<Job *> jobs_;  // those with parts not yet taken
    std::deque<std::shared_ptr<PoolTask::State>> tasks_;  // not yet taken
    // The threads kept, those of them waiting for work, how many the
    // largest job so far would have waiting, and those held by tasks.
    unsigned threads_ = 0, idle_ = 0, wanted_ = 0, inTasks_ = 0;
    // Threads created that have not yet come to Serve, and whether the
    // process has begun to end (no thread is started from then on).
    unsigned starting_ = 0;
    bool ending_ = false;
    std::condition_variable started_;
};

Pool &ThePool() {
    // Never destroyed: kept threads may still wait on it as the process ends.
    static Pool *pool = [] {
        Pool *made = new Pool;
        // Registered after the runtime's own handlers, so run before them.
        std::atexit([] { ThePool().Settle(); });
        return made;
    }();
    return *pool;
}

// A 32-bit program under Wine that ends while one of its threads is still
// being created dies now and then of SIGSEGV (status 139, after its work
// was done and written): the thread is given the process as it is torn
// down. Threads start one after another, so at most one or two are on
// their way at any time; the end waits for those, and starts no more.
void Pool::Settle() {
    std::unique_lock<std::mutex> hold(lock_);
    ending_ = true;
    started_.wait(hold, [&] { return starting_ == 0; });
}

unsigned Pool::Starting() {
    std::lock_guard<std::mutex> hold(lock_);
    return starting_;
}

// Under the lock: a kept thread more, idle, unless none can be had.
bool Pool::StartOne() {
    if (ending_) return false;
    try {
        std::thread(&Pool::Serve, this).detach();
    } catch (const std::system_error &) {
        return false;
    }
    ++starting_;
    ++threads_;
    ++idle_;
    return true;
}

void Pool::RunPart(Job *job, unsigned part) {
    std::exception_ptr failure;
    if (!job->failure) {
        try {
            (*job->work)(part);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (failure && !job->failure) job->failure = failure;
    // Under Wine every wake is a trip to its server: only the last part
    // wakes the caller.
    if (++job->ended == job->parts) job->allEnded.notify_all();
}

// The job's parts, as long as some are left, on the calling thread.
void Pool::TakeParts(Job *job) {
    for (unsigned part; (part = job->next.fetch_add(1)) < job->parts;) RunPart(job, part);
}

// The job offered to kept threads. Where its parts want more than are
// idle, one more is started, which starts the next before it serves, and
// so on: the caller goes on to its part after one start, not after all.
// Where a thread cannot be started, the threads there are do more.
void Pool::Post(Job *job) {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(job);
    wanted_ = std::max(wanted_, job->parts - 1);
    StartOneIfWanted();
    // As many as there are parts for, of those idle.
    for (unsigned n = std::min(idle_, job->parts - 1); n > 0; --n) work_.notify_one();
}

// Under the lock.
void Pool::StartOneIfWanted() {
    if (idle_ >= wanted_ || threads_ - inTasks_ >= kMostKeptThreads) return;
    if (!StartOne()) wanted_ = 0;
}

Job *Pool::Waiting() {
    while (!jobs_.empty() && jobs_.front()->next.load() >= jobs_.front()->parts) jobs_.pop_front();
    return jobs_.empty() ? nullptr : jobs_.front();
}

// A task takes an idle thread (tasks first: the one starting it waits for
// nothing), else a new one.
bool Pool::Start(const std::shared_ptr<PoolTask::State> &task) {
    std::lock_guard<std::mutex> hold(lock_);
    if (idle_ <= tasks_.size()) {
        if (inTasks_ + tasks_.size() >= kMostTaskThreads || !StartOne()) return false;
    }
    tasks_.push_back(task);
    work_.notify_one();
    return true;
}

void Pool::Serve() {
    std::unique_lock<std::mutex> hold(lock_);
    StartOneIfWanted();
    if (--starting_ == 0 && ending_) started_.notify_all();
    for (;;) {
        Job *job = nullptr;
        work_.wait(hold, [&] { return !tasks_.empty() || (job = Waiting()) != nullptr; });
        --idle_;
        if (!tasks_.empty()) {
            const std::shared_ptr<PoolTask::State> task = std::move(tasks_.front());
            tasks_.pop_front();
            ++inTasks_;
            hold.unlock();
            std::exception_ptr failure;
            try {
                task->work();
            } catch (...) {
                failure = std::current_exception();
            }
            task->work = nullptr;  // what it holds goes before the waiter goes on
            hold.lock();
            --inTasks_;
            task->failure = failure;
            task->ended = true;
            task->done.notify_all();
            ++idle_;
            continue;
        }
        ++job->holders;
        hold.unlock();
        TakeParts(job);
        hold.lock();
        if (--job->holders == 0 && job->ended == job->parts) job->allEnded.notify_all();
        ++idle_;
    }
}

// Part 0 is the caller's before any other thread sees the job.
void Pool::Run(Job *job) {
    job->next = 1;
    if (job->parts > 1) Post(job);
    RunPart(job, 0);
    TakeParts(job);
    std::unique_lock<std::mutex> hold(lock_);
    job->allEnded.wait(hold, [&] { return job->ended == job->parts && job->holders == 0; });
    // Gone from the queue before it goes from the caller's stack.
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
}

}  // namespace

void RunParts(unsigned parts, const std::function<void(unsigned part)> &work) {
    if (parts == 0) return;
    Job job;
    job.work = &work;
    job.parts = parts;
    ThePool().Run(&job);
    if (job.failure) std::rethrow_exception(job.failure);
}

unsigned KeptThreadsStarting() { return ThePool().Starting(); }

unsigned MostParallelParts() { return std::max(1u, std::min(std::thread::hardware_concurrency(), kMostKeptThreads)); }

PoolTask::~PoolTask() {
    try {
        Wait();
    } catch (...) {
        // Its failure was not asked for.
    }
}

bool PoolTask::Start(std::function<void()> work) {
    Wait();
    state_ = std::make_shared<State>();
    state_->work = std::move(work);
    if (ThePool().Start(state_)) return true;
    state_.reset();
    return false;
}

void PoolTask::Wait() {
    if (!state_) return;
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> hold(ThePool().lock());
        state_->done.wait(hold, [&] { return state_->ended; });
        failure = state_->failure;
    }
    state_.reset();
    if (failure) std::rethrow_exception(failure);
}

bool PoolTask::running() const {
    if (!state_) return false;
    std::lock_guard<std::mutex> hold(ThePool().lock());
    return !state_->ended;
}
