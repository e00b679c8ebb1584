/*
 * Turns an unhandled exception into one line of text and a chosen exit status. EnterPlugin and
 * LeavePlugin maintain one shared record of the call in progress, which ReportCrash reads to
 * choose its message. InstallCrashReport stores the output function before it registers the
 * handler, because the handler calls it without a null check.
 */
#include "host/plugin_host/crash_report.h"

#include <windows.h>

#include <cstdio>

namespace {

struct PluginCall {
    bool active = false;
    DWORD thread = 0;
    std::string input;
    std::function<void()> beforeExit;
};

PluginCall call;
void (*sayLine)(const std::string &line) = nullptr;
int crashStatus = 1;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS *info) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    // A crash on another thread during a plug-in call gets the general message, and beforeExit is
    // not run.
    if (call.active && call.thread == GetCurrentThreadId()) {
        if (call.beforeExit) call.beforeExit();
        sayLine(std::string("the plug-in crashed (exception ") + code + ") while filtering '" + call.input +
                "'; no output written");
    } else {
        sayLine(std::string("crashed (exception ") + code + ") while reading or writing an image");
    }
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(crashStatus));
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallCrashReport(void (*say)(const std::string &line), int exitStatus) {
    sayLine = say;
    crashStatus = exitStatus;
    SetUnhandledExceptionFilter(ReportCrash);
}

void EnterPlugin(const std::string &input, std::function<void()> beforeExit) {
    call.input = input;
    call.beforeExit = std::move(beforeExit);
    call.thread = GetCurrentThreadId();
    // Set last, so the record is complete before ReportCrash can use it.
    call.active = true;
}

void LeavePlugin() { call.active = false; }
