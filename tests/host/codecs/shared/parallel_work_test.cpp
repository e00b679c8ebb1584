// Parts run on kept threads: each part once, part 0 on the caller, parts
// that wait for part 0 ending however many there are, a failure thrown
// again only once no part runs, callers at once and inside a part, and
// the same threads taking the parts of one call after another. Tasks run
// on the same pool beside the caller, more of them at once than the parts'
// threads, their parts still shared, their failures thrown by Wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/codecs/shared/parallel_work.h"

namespace {

TEST(RunParts, EachPartOnceAndTheFirstOnTheCaller) {
    for (unsigned parts : {1u, 2u, 3u, 8u, 40u}) {
        SCOPED_TRACE(parts);
        std::vector<std::atomic<int>> runs(parts);
        std::thread::id firstOn;
        RunParts(parts, [&](unsigned part) {
            if (part == 0) firstOn = std::this_thread::get_id();
            ++runs[part];
        });
        for (unsigned part = 0; part < parts; ++part) EXPECT_EQ(runs[part].load(), 1) << part;
        EXPECT_EQ(firstOn, std::this_thread::get_id());
    }
}

// More parts than threads, each waiting for part 0: part 0 is the caller's
// and first, so each waiting part has it running or done.
TEST(RunParts, PartsMayWaitForTheFirst) {
    std::atomic<bool> firstDone{false};
    std::atomic<int> ended{0};
    RunParts(64, [&](unsigned part) {
        if (part == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            firstDone = true;
        } else {
            while (!firstDone) std::this_thread::yield();
        }
        ++ended;
    });
    EXPECT_EQ(ended.load(), 64);
}

TEST(RunParts, AFailureComesBackOnceNoPartRuns) {
    std::atomic<int> running{0}, runningAtThrow{-1};
    try {
        RunParts(16, [&](unsigned part) {
            if (part == 3) throw std::bad_alloc();  // while others still run
            ++running;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
        });
    } catch (const std::bad_alloc &) {
        runningAtThrow = running.load();
    }
    EXPECT_EQ(runningAtThrow.load(), 0);
    // The threads are still there for the next call.
    std::atomic<int> ended{0};
    RunParts(8, [&](unsigned) { ++ended; });
    EXPECT_EQ(ended.load(), 8);
}

// Several callers at once, as a batch's files, and a call inside a part,
// as a frame's coder that splits its frame.
TEST(RunParts, CallersAtOnceAndInsideAPart) {
    std::atomic<int> ended{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            RunParts(6, [&](unsigned) { RunParts(5, [&](unsigned) { ++ended; }); });
        });
    for (std::thread &caller : callers) caller.join();
    EXPECT_EQ(ended.load(), 4 * 6 * 5);
}

// Calls one after another with parts that end at once, as a decoder's
// rows of small stripes: a kept thread that comes late to a call must find
// it ended, not take a part of the next one in its place.
TEST(RunParts, ShortCallsOneAfterAnother) {
    std::atomic<int> ran{0};
    for (int call = 0; call < 3000; ++call) {
        std::atomic<unsigned> parts{0};
        RunParts(MostParallelParts(), [&](unsigned) { ++parts; });
        ASSERT_EQ(parts.load(), MostParallelParts()) << "call " << call;
        ++ran;
    }
    EXPECT_EQ(ran.load(), 3000);
}

// A part's thread, told of each call it takes parts of: a kept thread
// sees several calls, a thread started for one call sees one.
thread_local int callsSeen = 0, lastCallSeen = -1;

TEST(RunParts, KeepsItsThreadsFromCallToCall) {
    if (MostParallelParts() < 2) GTEST_SKIP() << "one processor";
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> mostCallsSeen{0};
    for (int call = 0; call < 10; ++call)
        RunParts(MostParallelParts(), [&](unsigned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (std::this_thread::get_id() == caller || lastCallSeen == call) return;
            lastCallSeen = call;
            const int seen = ++callsSeen;
            for (int most = mostCallsSeen; seen > most && !mostCallsSeen.compare_exchange_weak(most, seen);) {
            }
        });
    EXPECT_GE(mostCallsSeen.load(), 2);
}

// Tasks that each wait until all have begun: more than the parts may ever
// have threads (a batch of many workers), so they must be beside those,
// and each runs parts of its own meanwhile. Where tasks took the parts'
// threads or queued behind one another, they would never all begin: the
// wait gives up after 20 s and the test fails instead of hanging.
TEST(PoolTask, ManyAtOnceEachWithItsParts) {
    const unsigned tasks = MostParallelParts() + 8;
    std::mutex lock;
    std::condition_variable allBegun;
    unsigned begun = 0;
    std::atomic<unsigned> timedOut{0}, parts{0};
    std::atomic<bool> onCaller{false};
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::unique_ptr<PoolTask>> running;
    for (unsigned t = 0; t < tasks; ++t) {
        running.emplace_back(new PoolTask);
        ASSERT_TRUE(running.back()->Start([&] {
            if (std::this_thread::get_id() == caller) onCaller = true;
            std::unique_lock<std::mutex> hold(lock);
            ++begun;
            allBegun.notify_all();
            if (!allBegun.wait_for(hold, std::chrono::seconds(20), [&] { return begun == tasks; })) ++timedOut;
            hold.unlock();
            RunParts(4, [&](unsigned) { ++parts; });
        }));
    }
    for (std::unique_ptr<PoolTask> &task : running) task->Wait();
    EXPECT_EQ(timedOut.load(), 0u);
    EXPECT_FALSE(onCaller.load());
    EXPECT_EQ(parts.load(), 4 * tasks);
    // The parts' threads are still there for a caller's parts.
    std::atomic<int> ended{0};
    RunParts(MostParallelParts(), [&](unsigned) { ++ended; });
    EXPECT_EQ(ended.load(), static_cast<int>(MostParallelParts()));
}

TEST(PoolTask, WaitThrowsWhatTheTaskThrewAndTheTaskRunsAgain) {
    PoolTask task;
    EXPECT_FALSE(task.running());
    task.Wait();  // none started: returns at once
    ASSERT_TRUE(task.Start([] { throw std::runtime_error("from the task"); }));
    EXPECT_THROW(task.Wait(), std::runtime_error);
    EXPECT_FALSE(task.running());
    task.Wait();  // thrown once only
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    ASSERT_TRUE(task.Start([&] {
        while (!release) std::this_thread::yield();
        ++ran;
    }));
    EXPECT_TRUE(task.running());
    release = true;
    task.Wait();
    EXPECT_EQ(ran.load(), 1);
    // A second Start waits for the first.
    ASSERT_TRUE(task.Start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++ran;
    }));
    ASSERT_TRUE(task.Start([&] { ++ran; }));
    task.Wait();
    EXPECT_EQ(ran.load(), 3);
}

}  // namespace
