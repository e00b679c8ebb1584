// A small bounded queue of rows between two threads of a streamed file:
// the producer waits while it is full, the consumer while it is empty.
// Either side may close it: the producer when it has put the last row or
// failed (with the reason), the consumer when it wants no more rows.
#ifndef FILTERHOST_ROW_QUEUE_H
#define FILTERHOST_ROW_QUEUE_H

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
    explicit RowQueue(size_t capacity) : capacity_(capacity) {}

    // False when the consumer has stopped: the row was not taken.
    bool Put(QueuedRow row);
    // False when no row will come: the producer is done, failed or was
    // stopped; *error then holds the failure, if any.
    bool Take(QueuedRow *row, std::string *error);
    // The producer's end: `error` empty after the last row.
    void Close(const std::string &error = std::string());
    // The consumer's end: a waiting or later Put returns false.
    void Stop();
    bool stopped() const;

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedRow> rows_;
    bool closed_ = false, stopped_ = false;
    std::string error_;
};

#endif
