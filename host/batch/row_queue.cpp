#include "host/batch/row_queue.h"

// Rows cross in batches, each side taking the lock once a batch: under
// Wine a lock the other thread holds, or a wake-up, is a call to the
// server, tens of microseconds, as much as a row of a photo costs to
// decode, filter or code. A row at a time, the two queues of a 12-MP
// photo's 3000 rows took longer than the whole of its decoding.
RowQueue::RowQueue(size_t capacity) : capacity_(capacity < 2 ? 2 : capacity), batch_(capacity_ / 2) {}

bool RowQueue::Put(QueuedRow row) {
    if (stopped_.load(std::memory_order_acquire)) return false;
    pending_.push_back(std::move(row));
    return pending_.size() < batch_ || Flush();
}

bool RowQueue::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stopped_ && rows_.size() >= capacity_) {
        ++producersWaiting_;
        roomMade_.wait(lock, [this] { return stopped_ || rows_.size() < capacity_; });
        --producersWaiting_;
    }
    if (stopped_) {
        pending_.clear();
        return false;
    }
    for (QueuedRow &row : pending_) rows_.push_back(std::move(row));
    pending_.clear();
    if (consumersWaiting_ > 0 && !rows_.empty()) rowsCame_.notify_all();
    return true;
}

bool RowQueue::Take(QueuedRow *row, std::string *error) {
    if (taken_.empty() && !stopped_.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!stopped_ && !closed_ && rows_.empty()) {
            ++consumersWaiting_;
            rowsCame_.wait(lock, [this] { return stopped_ || closed_ || !rows_.empty(); });
            --consumersWaiting_;
        }
        taken_.swap(rows_);
        if (producersWaiting_ > 0) roomMade_.notify_all();
        if (taken_.empty()) *error = error_;
    }
    if (stopped_.load(std::memory_order_acquire)) {
        taken_.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        *error = error_;
        return false;
    }
    if (taken_.empty()) return false;
    *row = std::move(taken_.front());
    taken_.pop_front();
    return true;
}

void RowQueue::Close(const std::string &error) {
    if (!pending_.empty()) Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    error_ = error;
    rowsCame_.notify_all();
}

void RowQueue::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    rows_.clear();
    rowsCame_.notify_all();
    roomMade_.notify_all();
}

bool RowQueue::stopped() const { return stopped_.load(std::memory_order_acquire); }
