// One line on standard error that rewrites itself, at most ten times a
// second, and is cleared before any message so that messages stay whole.
#ifndef FILTERHOST_PROGRESS_LINE_H
#define FILTERHOST_PROGRESS_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>

class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    // `force` shows the text even if the last one went out just now.
    void Show(const std::string &text, bool force = false);
    void Clear();

private:
    bool enabled_;
    uint64_t last_ = 0;
    size_t shown_ = 0;  // characters on the line now
};

#endif
