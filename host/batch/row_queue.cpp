#include "host/batch/row_queue.h"

bool RowQueue::Put(QueuedRow row) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || rows_.size() < capacity_; });
    if (stopped_) return false;
    rows_.push_back(std::move(row));
    changed_.notify_all();
    return true;
}

bool RowQueue::Take(QueuedRow *row, std::string *error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || closed_ || !rows_.empty(); });
    if (!rows_.empty() && !stopped_) {
        *row = std::move(rows_.front());
        rows_.pop_front();
        changed_.notify_all();
        return true;
    }
    *error = error_;
    return false;
}

void RowQueue::Close(const std::string &error) {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    error_ = error;
    changed_.notify_all();
}

void RowQueue::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    rows_.clear();
    changed_.notify_all();
}

bool RowQueue::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}
