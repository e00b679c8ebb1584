// A small bounded queue of rows between two threads of a streamed file:
// the producer waits while it is full, the consumer while it is empty.
// Rows cross in batches of half the queue: the producer's wait until it
// has put that many (or flushes, or closes), the consumer takes all there
// are at once.
// Either side may close it: the producer when it has put the last row or
// failed (with the reason), the consumer when it wants no more rows.
#ifndef FILTERHOST_ROW_QUEUE_H
#define FILTERHOST_ROW_QUEUE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct QueuedRow {
    int32_t index = 0;
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> alpha;  // empty without alpha
};

class RowQueue {
public:
    explicit RowQueue(size_t capacity);

    // False when the consumer has stopped: the row was not taken.
    bool Put(QueuedRow row);
    // The producer's rows put and not yet crossed go across now.
    bool Flush();
    // False when no row will come: the producer is done, failed or was
    // stopped; *error then holds the failure, if any.
    bool Take(QueuedRow *row, std::string *error);
    // The producer's end: `error` empty after the last row.
    void Close(const std::string &error = std::string());
    // The consumer's end: a waiting or later Put returns false.
    void Stop();
    bool stopped() const;

private:
    const size_t capacity_, batch_;
    mutable std::mutex mutex_;
    std::condition_variable rowsCame_, roomMade_;
    int consumersWaiting_ = 0, producersWaiting_ = 0;
    std::deque<QueuedRow> rows_;   // crossed, under the lock
    std::vector<QueuedRow> pending_;  // the producer's own
    std::deque<QueuedRow> taken_;  // the consumer's own
    bool closed_ = false;
    std::atomic<bool> stopped_{false};
    std::string error_;
};

// Row buffers the last stage is done with, for the first to fill again:
// under Wine, threads that allocate and free memory at once wait for one
// another's turn at the heap, and a row's allocation cost as much as its
// decoding. At most `most` are kept.
class SpareRows {
public:
    explicit SpareRows(size_t most) : most_(most) {}
    void Give(std::vector<uint8_t> *row) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rows_.size() < most_ && row->capacity() > 0) rows_.push_back(std::move(*row));
    }
    // A buffer given back, or an empty one.
    std::vector<uint8_t> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rows_.empty()) return std::vector<uint8_t>();
        std::vector<uint8_t> row = std::move(rows_.back());
        rows_.pop_back();
        return row;
    }

private:
    const size_t most_;
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> rows_;
};

#endif
