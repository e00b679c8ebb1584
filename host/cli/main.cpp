// filterhost: loads an image-filter plug-in of the row interface and applies
// it to image files, or shows its title or its options dialog.
#include "host/cli/arguments.h"
#include "host/cli/commands.h"
#include "host/cli/console_output.h"
#include "host/cli/exit_status.h"
#include "host/plugin_host/library_search.h"
#include "host/plugin_host/plugin_library.h"
#include "host/cli/usage_text.h"
#include "host/text/wide_text.h"

int main() {
    // Before anything is loaded.
    RestrictLibrarySearch();
    // The wide command line: the narrow one has already lost any character
    // outside the ANSI code page.
    Arguments args;
    if (const int status = ParseArguments(CommandLineArguments(), &args); status != kOk) return status;
    if (args.help) {
        Write(stdout, HelpText() + "\n" + kUsageText);
        return kOk;
    }
    if (args.version) {
        Write(stdout, std::string("filterhost ") + kVersion + " (" + HostBitness() + ")\n");
        return kOk;
    }
    if (args.command == "info") return Info(args);
    if (args.command == "options") return Options(args);
    if (args.command == "apply") return Apply(args);
    if (args.command == "formats") return Formats(args);
    return UsageError("unknown command '" + args.command + "'");
}
