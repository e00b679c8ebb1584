/*
 * Reads the command line in one pass: options set fields of Arguments, the rest is collected as
 * positional words and shared out at the end as command, plug-in and inputs. The first problem
 * stops the pass with one line from UsageError and its status, leaving fields already set as they
 * are. The check of --lossless against --quality waits until the pass is over, so their order on
 * the command line does not matter.
 */
#include "host/cli/arguments.h"

#include <cstdlib>

#include "host/cli/exit_status.h"

namespace {

// A whole number from `from` to `to`, or false.
bool ParseNumber(const std::string &text, long from, long to, int *number) {
    if (text.empty()) return false;
    char *end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Text left over after the digits, as in "7x", is refused. A number too large for long comes
    // back as the largest long, which the small limits used here then refuse.
    if (*end != '\0' || n < from || n > to) return false;
    *number = static_cast<int>(n);
    return true;
}

}  // namespace

int ParseArguments(const std::vector<std::string> &arguments, Arguments *args) {
    std::vector<std::string> positional;
    const size_t count = arguments.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string &a = arguments[i];
        // Takes the next argument as the option's value, whatever it looks like, and moves `i`
        // past it: in "-o --force" the output is named "--force". False when nothing follows.
        auto value = [&](std::string *into) {
            if (i + 1 >= count) return false;
            *into = arguments[++i];
            return true;
        };
        std::string number;
        if (a == "--help" || a == "-h") {
            // Returns before the checks below, so help needs no command or plug-in.
            args->help = true;
            return kOk;
        } else if (a == "--version") {
            args->version = true;
            return kOk;
        } else if (a == "-o" || a == "--output") {
            if (!value(&args->output)) return UsageError(a + " needs a file name");
        } else if (a == "--out-dir") {
            if (!value(&args->outDir)) return UsageError("--out-dir needs a directory");
        } else if (a == "--settings-dir") {
            if (!value(&args->settingsDir)) return UsageError("--settings-dir needs a directory");
        } else if (a == "--force") {
            args->force = true;
        } else if (a == "--quiet" || a == "-q") {
            args->quiet = true;
        } else if (a == "--strip") {
            args->strip = true;
        } else if (a == "--keep") {
            // An empty list is refused because an empty `keep` stands for not given.
            if (!value(&args->keep) || args->keep.empty()) return UsageError("--keep needs a list of metadata blocks");
        } else if (a == "--verbose" || a == "-v") {
            args->verbose = true;
        } else if (a == "--quality") {
            if (!value(&number)) return UsageError("--quality needs a number");
            if (!ParseNumber(number, 1, 100, &args->quality)) return UsageError("--quality takes 1 to 100");
        } else if (a == "--no-flush") {
            args->noFlush = true;
        } else if (a == "--lossless") {
            args->lossless = true;
        } else if (a == "--jobs" || a == "-j") {
            if (!value(&number)) return UsageError(a + " needs a number");
            if (!ParseNumber(number, 1, kMaxJobs, &args->jobs))
                return UsageError(a + " takes 1 to " + std::to_string(kMaxJobs));
        } else if (a == "--") {
            // Everything after -- is positional, even with a leading dash. The inner loop uses up
            // `i`, which ends the outer one.
            for (++i; i < count; ++i) positional.push_back(arguments[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (args->lossless && args->quality > 0)
        return UsageError("--lossless and --quality go apart: a lossless file has no quality");
    if (positional.empty()) return UsageError("no command given");
    args->command = positional[0];
    // Every command but formats works on a plug-in.
    if (args->command == "formats") {
        if (positional.size() > 1) args->plugin = positional[1];  // refused by the command
        return kOk;
    }
    if (positional.size() < 2) return UsageError("no plug-in given");
    args->plugin = positional[1];
    args->inputs.assign(positional.begin() + 2, positional.end());
    return kOk;
}
