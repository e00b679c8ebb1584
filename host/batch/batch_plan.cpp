/*
 * Turns the input arguments into a list of jobs, then gives each job an output path, refusing one
 * that would overwrite an input or repeat an earlier job's output. ExpandInputs builds the list
 * and NameOutputs fills it in place. An error is kept in the job it belongs to, so one bad
 * argument doesn't stop the others.
 */
#include "host/batch/batch_plan.h"

#include <windows.h>

#include <map>
#include <set>

#include "host/codecs/image_formats.h"
#include "host/batch/output_file.h"
#include "host/text/wide_text.h"
#include "host/batch/wildcards.h"

namespace {

bool EndsWithSeparator(const std::string &s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

// "out/jpg" is joined with a slash; "out" and "a\b/c" with a backslash. A directory that already
// ends in either gets no second one.
std::string OutputInFolder(const std::string &outDir, const std::string &input) {
    const std::string name = OutputNameFor(BaseName(input));
    // Join with the separator the directory is written with.
    const char separator = outDir.find('\\') == std::string::npos && outDir.find('/') != std::string::npos ? '/' : '\\';
    return outDir + (EndsWithSeparator(outDir) ? std::string() : std::string(1, separator)) + name;
}

// File names compare without regard to case, in every script.
std::wstring CaseFolded(const std::string &path) {
    std::wstring wide = Widen(path);
    if (!wide.empty()) CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    return wide;
}

}  // namespace

// The colon counts as a separator too, so "C:photo.jpg" gives "photo.jpg". A path that ends in a
// separator gives an empty name.
std::string BaseName(const std::string &path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<FileJob> ExpandInputs(const std::vector<std::string> &arguments) {
    std::vector<FileJob> jobs;
    for (const std::string &argument : arguments) {
        std::vector<std::string> files;
        std::string error;
        if (!ExpandWildcards(argument, &files, &error)) {
            // The failed argument becomes a job of its own, which keeps its error in its place
            // among the inputs.
            FileJob job;
            job.input = argument;
            job.error = error;
            jobs.push_back(std::move(job));
            continue;
        }
        for (const std::string &file : files) {
            FileJob job;
            job.input = file;
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

void NameOutputs(const std::string &output, const std::string &outDir, std::vector<FileJob> *jobs) {
    // Filled for all jobs before any output is checked, since the output of job 0 may be the input
    // of job 5. When two jobs read the same file, emplace keeps the first.
    std::map<FileIdentity, size_t> inputs;  // which job reads each file
    for (size_t i = 0; i < jobs->size(); ++i) {
        FileIdentity identity;
        if (!(*jobs)[i].failed() && IdentifyFile((*jobs)[i].input, &identity)) inputs.emplace(identity, i);
    }
    // Outputs may not exist yet, so they are compared by path text. That is enough here, because
    // they share one folder prefix: for a\p.png and b\p.png the second job fails.
    std::set<std::wstring> outputsSeen;
    for (size_t i = 0; i < jobs->size(); ++i) {
        FileJob &job = (*jobs)[i];
        if (job.failed()) continue;
        job.output = output.empty() ? OutputInFolder(outDir, job.input) : output;
        FileIdentity identity;
        // An output that can't be identified counts as matching no input.
        const auto reader = IdentifyFile(job.output, &identity) ? inputs.find(identity) : inputs.end();
        if (reader != inputs.end() && reader->second == i) {
            job.Fail(job.output + ": is the input itself; an input is never overwritten");
        } else if (reader != inputs.end()) {
            job.Fail(job.input + ": its output '" + job.output + "' is the input '" + (*jobs)[reader->second].input +
                     "'; an input is never overwritten");
        } else if (!outputsSeen.insert(CaseFolded(job.output)).second) {
            job.Fail(job.input + ": its output '" + job.output + "' is an earlier input's output too; skipped");
        }
    }
}
