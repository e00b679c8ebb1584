// The same work on several threads at once, for codecs that split an
// image into parts that code on their own. The threads are kept for the
// whole run and shared by every codec and every file at once: under Wine
// a thread costs one to two milliseconds to start and about as much to
// end (each loaded library is told of both), as much as a part of a
// photo takes to code; a kept thread takes a part in microseconds.
#ifndef FILTERHOST_PARALLEL_WORK_H
#define FILTERHOST_PARALLEL_WORK_H

#include <exception>
#include <functional>
#include <memory>

// work(part) for each part from 0 to `parts` - 1: part 0 on this thread
// and first, the others on kept threads as they are free, or on this one
// when none is. Returns once every part has ended. An exception (out of
// memory) thrown by any part is thrown again here then, as if the parts
// had run here alone; the parts not begun by then are left out. A part may
// wait for part 0, never for another.
void RunParts(unsigned parts, const std::function<void(unsigned part)> &work);

// The kept threads created and not yet ready for work. The process waits
// at its end for these and starts no more threads then: 0 once it ends.
unsigned KeptThreadsStarting();

// The most parts worth running at once: the processors, and never more
// than the kept threads may grow to.
unsigned MostParallelParts();

// `work()` on `threads` threads at once, this one among them, each taking
// what it does from state of the caller's.
template <typename Work>
void RunOnThreads(unsigned threads, const Work &work) {
    RunParts(threads, [&work](unsigned) { work(); });
}

// One piece of work of any length (a batch's worker, a writer's next
// batch) on a kept thread of the same pool, while the caller goes on.
// These threads are beside the ones RunParts may grow to, so that work
// held for long leaves the parts their threads; a task's own RunParts
// calls share the pool as any caller's do.
class PoolTask {
public:
    PoolTask() = default;
    PoolTask(const PoolTask &) = delete;
    PoolTask &operator=(const PoolTask &) = delete;
    // Waits for the task.
    ~PoolTask();

    // Starts `work` on a kept thread; false when no thread is there or can
    // be started, and then nothing runs (the caller does the work itself).
    // Only once at a time: the last task is waited for first.
    bool Start(std::function<void()> work);
    // Until the task has ended; the exception it threw is thrown again
    // here. At once when none was started.
    void Wait();
    bool running() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

#endif
