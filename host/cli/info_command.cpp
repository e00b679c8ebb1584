// info: the plug-in's title, its two numbers and which exports it has.
#include <string>

#include "host/cli/commands.h"
#include "host/cli/console_output.h"
#include "host/cli/exit_status.h"
#include "host/plugin_host/plugin_library.h"

int Info(const Arguments &args) {
    if (!args.inputs.empty()) return UsageError("info takes only the plug-in");
    PluginLibrary plugin;
    std::string error;
    // Loads the library directly rather than through OpenPluginFor, which asks for a needed
    // export, so a plug-in with exports missing can still be listed.
    if (!LoadPlugin(args.plugin, &plugin, &error)) {
        Fail(error);
        return kPluginUnusable;
    }
    Write(stdout, "plug-in:  " + args.plugin + "\n");
    if (plugin.getTitle != nullptr) {
        char title[256] = {};
        int32_t a = 0, b = 0;
        plugin.getTitle(0, title, &a, &b);
        // Ends a title that fills the buffer, so at most 255 bytes of it are printed.
        title[sizeof title - 1] = '\0';
        Write(stdout, std::string("title:    ") + title + "\nnumbers:  " + std::to_string(a) + " " + std::to_string(b) +
                          "\n");
    }
    auto state = [](const void *function) { return function ? "found" : "missing"; };
    Write(stdout, std::string("exports:  FilterGetTitle ") + state(reinterpret_cast<const void *>(plugin.getTitle)) +
                      ", FilterProc " + state(reinterpret_cast<const void *>(plugin.proc)) + ", FilterOption " +
                      state(reinterpret_cast<const void *>(plugin.option)) + "\n");
    // Worked out while the library is loaded, since the export pointers belong to it. The report
    // above is printed in full before a missing export turns the status into 3.
    const bool complete = plugin.getTitle && plugin.proc && plugin.option;
    UnloadPlugin(&plugin);
    if (!complete) {
        Fail("plug-in '" + args.plugin + "' lacks an export");
        return kPluginUnusable;
    }
    return kOk;
}
