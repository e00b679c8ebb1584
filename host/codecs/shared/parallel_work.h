// The same work on several threads at once, for codecs that split an
// image into parts that code on their own. An exception (out of memory)
// thrown on any thread is thrown again on the calling one once every
// thread has ended, as if the work had run there alone.
#ifndef FILTERHOST_PARALLEL_WORK_H
#define FILTERHOST_PARALLEL_WORK_H

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// `work()` on `threads - 1` new threads and on this one.
template <typename Work>
void RunOnThreads(unsigned threads, const Work &work) {
    std::exception_ptr first;
    std::mutex guard;
    auto guarded = [&] {
        try {
            work();
        } catch (...) {
            std::lock_guard<std::mutex> lock(guard);
            if (!first) first = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(guarded);
    guarded();
    for (std::thread &helper : helpers) helper.join();
    if (first) std::rethrow_exception(first);
}

#endif
