/*
 * Turns an unhandled exception into one error line and an exit with kPluginUnusable. EnterPlugin
 * and LeavePlugin bracket a plug-in call, and the state they share with the handler decides
 * whether the plug-in is blamed.
 */
#include "host/crash_report.h"

#include <windows.h>

#include <cstdio>

#include "host/exit_status.h"

namespace {

struct PluginCall {
    bool active = false;
    DWORD thread = 0;
    std::string input;
    std::function<void()> beforeExit;
};

PluginCall call;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS *info) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    // A crash on another thread is not the plug-in call's own.
    if (call.active && call.thread == GetCurrentThreadId()) {
        if (call.beforeExit) call.beforeExit();
        Fail(std::string("the plug-in crashed (exception ") + code + ") while filtering '" + call.input +
             "'; no output written");
    } else {
        Fail(std::string("crashed (exception ") + code + ") while reading or writing an image");
    }
    TerminateProcess(GetCurrentProcess(), kPluginUnusable);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallCrashReport() { SetUnhandledExceptionFilter(ReportCrash); }

void EnterPlugin(const std::string &input, std::function<void()> beforeExit) {
    call.input = input;
    call.beforeExit = std::move(beforeExit);
    call.thread = GetCurrentThreadId();
    // Set last, so that an active call has its other fields filled.
    call.active = true;
}

void LeavePlugin() { call.active = false; }
