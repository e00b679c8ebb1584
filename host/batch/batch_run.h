// One `apply` batch: every file read and decoded, filtered by the plug-in,
// encoded and written, through the batch pipeline. What the batch has to
// say goes to a report that the command hands in, so the batch itself
// writes nothing to the console.
#ifndef FILTERHOST_BATCH_RUN_H
#define FILTERHOST_BATCH_RUN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/batch/file_job.h"
#include "host/plugin_host/plugin_library.h"

// Workers a batch runs when none are asked for: one per processor, up to
// this many. Files in memory at once are twice the workers, and a 12-MP
// image takes about 130 MB while it is encoded: the 32-bit build
// (large-address aware, so 4 GB of address space on 64-bit Windows) holds no
// more than this many workers' worth.
#ifdef _WIN64
constexpr unsigned kMostDefaultWorkers = 64;
#else
constexpr unsigned kMostDefaultWorkers = 8;
#endif
// Files whose rows stream hold a few rows each, whatever their size: a
// batch of only those is not bound by the address space.
constexpr unsigned kMostStreamedWorkers = 64;

// The most workers a batch runs by default: kMostStreamedWorkers when
// every file in it streams (each one's header is read to tell), else
// kMostDefaultWorkers; 1 for a single file, whose header is then not read.
unsigned MostDefaultWorkers(const std::vector<FileJob> &jobs, int64_t streamAbovePixels);

// Called on the thread that runs the batch, in input order.
class BatchReport {
public:
    virtual ~BatchReport() = default;
    // The plug-in is about to filter `input`; `done` of `total` files have
    // ended before it.
    virtual void Filtering(size_t done, size_t total, const std::string &input) = 0;
    // After each row the plug-in has handed back.
    virtual void RowsFiltered(int32_t rowsDone, int32_t height) = 0;
    // A file that failed, with its one line.
    virtual void FileFailed(const std::string &line) = 0;
    // A line about a file that went well (the metadata it kept, when that
    // was asked for).
    virtual void FileNote(const std::string &line) = 0;
    // A file that went through, with something the user should know.
    virtual void FileWarning(const std::string &line) = 0;
    // Nothing more is under way: the batch ended, or the plug-in crashed
    // and its line follows.
    virtual void Idle() = 0;
};

// Runs the batch with `workers` workers; returns how many files failed.
size_t RunBatch(std::vector<FileJob> &jobs, const ApplyChoices &choices, const PluginLibrary &plugin, unsigned workers,
                BatchReport &report);

#endif
