// The plug-in runs in our process; if it crashes, filterhost says so in one
// line and ends with the exit status it was given. No output file of the
// crashed image is open while the plug-in runs, so nothing is left
// half-written.
#ifndef FILTERHOST_CRASH_REPORT_H
#define FILTERHOST_CRASH_REPORT_H

#include <functional>
#include <string>

// `say` puts the one line where the user sees it; the process then ends
// with `exitStatus`.
void InstallCrashReport(void (*say)(const std::string &line), int exitStatus);

// Brackets each call into the plug-in. `beforeExit` runs first when it
// crashes, to let the files before this one end as they would have.
void EnterPlugin(const std::string &input, std::function<void()> beforeExit);
void LeavePlugin();

#endif
