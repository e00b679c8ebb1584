// filterhost: loads an image-filter plug-in of the row interface and applies
// it to image files, or shows its title or its options dialog.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host/image_codec.h"
#include "host/output_file.h"
#include "host/plugin_library.h"
#include "host/row_exchange.h"

namespace {

const char kVersion[] = "1.0.0";

// kPluginUnusable covers more than a failed load: a missing export, no window for the options
// dialog and a crash while filtering end with it too.
enum ExitStatus { kOk = 0, kSomeFileFailed = 1, kUsage = 2, kPluginUnusable = 3 };

const char kUsageText[] =
    "usage:\n"
    "  filterhost info PLUGIN\n"
    "  filterhost options PLUGIN [--settings-dir DIR]\n"
    "  filterhost apply PLUGIN INPUT... (-o OUTPUT | --out-dir DIR)\n"
    "                   [--settings-dir DIR] [--force] [--quiet] [--quality N]\n"
    "  filterhost --help | --version\n";

const char kHelpText[] =
    "Applies an image-filter plug-in (such as ZK_REV.dll, \"Reverse\") to image files.\n"
    "\n"
    "commands:\n"
    "  info      the plug-in's title, its two numbers and the exports found\n"
    "  options   open the plug-in's options dialog (needs a display)\n"
    "  apply     filter each INPUT and write the result\n"
    "\n"
    "options:\n"
    "  -o OUTPUT           the output file, for a single INPUT\n"
    "  --out-dir DIR       write each result into DIR under its input's name\n"
    "                      (a .tga or .gif input is written as .png)\n"
    "  --settings-dir DIR  where the plug-in keeps its settings (default: a\n"
    "                      filterhost folder in the user's application data)\n"
    "  --force             replace output files that exist\n"
    "  --quiet             no progress line\n"
    "  --quality N         JPEG quality, 1 to 100 (default 95)\n"
    "\n"
    "Reads PNG, JPEG, BMP, TGA and the first frame of a GIF (TIFF is not\n"
    "read); writes PNG, BMP or JPEG by the output's extension. Alpha is kept\n"
    "aside and put back (JPEG has none); grey and palette images are widened\n"
    "to 24-bit colour. The output appears only when complete; an input is\n"
    "never overwritten.\n"
    "\n"
    "exit status: 0 every file processed, 1 some file failed, 2 usage error,\n"
    "3 the plug-in cannot be used\n";

void Fail(const std::string &message) { std::fprintf(stderr, "filterhost: %s\n", message.c_str()); }

int UsageError(const std::string &message) {
    Fail(message + " (see filterhost --help)");
    return kUsage;
}

// A console counts as a character device, a file or a pipe does not, so error output redirected to
// either gets none of the progress line's carriage returns.
bool StderrIsTerminal() {
    return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}

// One line on standard error that rewrites itself, at most ten times a second.
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    // Drops the text if less than 100 ms have passed since the last drawing; force is for a text
    // that must appear, such as the name of the next file.
    void Show(const std::string &text, bool force = false) {
        if (!enabled_) return;
        const ULONGLONG now = GetTickCount64();
        if (!force && now - last_ < 100) return;
        last_ = now;
        // Kept under 80 columns: a carriage return goes back only to the start of the current row,
        // so a line that wrapped would leave its first part behind.
        std::string line = text.size() > 78 ? text.substr(0, 78) : text;
        const size_t width = line.size();
        // Spaces cover the tail of a longer text before it: after 40 characters, a text of 30 gets
        // 10 spaces, and shown_ becomes 30. This is why width is taken before the padding.
        if (line.size() < shown_) line.append(shown_ - line.size(), ' ');
        shown_ = width;
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
    }
    // Blanks the shown text and leaves the cursor at the start of the row, ready for a message.
    // With shown_ back at 0, a second call writes nothing.
    void Clear() {
        if (!enabled_ || shown_ == 0) return;
        std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
        std::fflush(stderr);
        shown_ = 0;
    }

private:
    bool enabled_;
    ULONGLONG last_ = 0;
    size_t shown_ = 0;
};

struct Arguments {
    std::string command, plugin, output, outDir, settingsDir;
    std::vector<std::string> inputs;
    bool force = false, quiet = false;
    int quality = 95;
};

// The colon counts as a separator too, so that a drive-relative path such as C:photo.png gives
// photo.png. A path that ends in a separator gives an empty name.
std::string BaseName(const std::string &path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithSeparator(const std::string &s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

// The settings directory, ending in the separator as the plug-in needs.
// The default one is created when missing; one that is named must exist.
bool ResolveSettingsDir(std::string *dir, std::string *error) {
    if (dir->empty()) {
        char appData[MAX_PATH];
        // On success this returns the length without the terminator; 0 stands for a variable that
        // cannot be read, and sizeof appData or more for a value that did not fit. Both fall back
        // to USERPROFILE, which is then tested the same way.
        DWORD n = GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
        if (n == 0 || n >= sizeof appData) n = GetEnvironmentVariableA("USERPROFILE", appData, sizeof appData);
        if (n == 0 || n >= sizeof appData) {
            *error = "no per-user folder for the settings; name one with --settings-dir";
            return false;
        }
        *dir = std::string(appData) + "\\filterhost\\";
        if (!CreateDirectoryA(dir->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = "cannot create the settings folder '" + *dir + "'";
            return false;
        }
    } else {
        const DWORD attributes = GetFileAttributesA(dir->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *error = "settings directory '" + *dir + "' not found";
            return false;
        }
        // The separator is added before the length is checked, so it counts: 245 characters
        // without one become 246 and are refused.
        if (!EndsWithSeparator(*dir)) *dir += '\\';
    }
    // The plug-in builds its path in 256 bytes and ignores a longer prefix.
    if (dir->size() > 245) {
        *error = "settings directory '" + *dir + "' is longer than the plug-in's 245 characters";
        return false;
    }
    return true;
}

// Options may stand anywhere before a --; what remains is taken in order as the command, the
// plug-in and the inputs. Returns kOk or the status to exit with, its error already printed.
int ParseArguments(int argc, char **argv, Arguments *args) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value. i is captured by reference, so the loop
        // goes on after the value; at the end of the command line it returns false and leaves
        // *into alone.
        auto value = [&](std::string *into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelpText, stdout);
            std::fputs("\n", stdout);
            std::fputs(kUsageText, stdout);
            std::exit(kOk);
        } else if (a == "--version") {
            std::printf("filterhost %s (%s)\n", kVersion, HostBitness());
            std::exit(kOk);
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
        } else if (a == "--quality") {
            std::string q;
            if (!value(&q)) return UsageError("--quality needs a number");
            char *end = nullptr;
            const long n = std::strtol(q.c_str(), &end, 10);
            // *end rejects trailing text such as 95x. An empty string parses as 0, and a number
            // too big for long comes back as its largest or smallest value, so the range check
            // refuses both.
            if (*end != '\0' || n < 1 || n > 100) return UsageError("--quality takes 1 to 100");
            args->quality = static_cast<int>(n);
        } else if (a == "--") {
            // Everything after -- is positional, which lets a file name start with a dash. The
            // inner loop uses up i, so the outer one ends as well.
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) return UsageError("no command given");
    args->command = positional[0];
    if (positional.size() < 2) return UsageError("no plug-in given");
    args->plugin = positional[1];
    args->inputs.assign(positional.begin() + 2, positional.end());
    return kOk;
}

// Prints what it found even when an export is missing, and only then returns kPluginUnusable.
// PreparePlugin would stop at the missing export, and no settings directory is needed here.
int Info(const Arguments &args) {
    if (!args.inputs.empty()) return UsageError("info takes only the plug-in");
    PluginLibrary plugin;
    std::string error;
    if (!LoadPlugin(args.plugin, &plugin, &error)) {
        Fail(error);
        return kPluginUnusable;
    }
    std::printf("plug-in:  %s\n", args.plugin.c_str());
    if (plugin.getTitle != nullptr) {
        char title[256] = {};
        int32_t a = 0, b = 0;
        plugin.getTitle(0, title, &a, &b);
        title[sizeof title - 1] = '\0';
        std::printf("title:    %s\nnumbers:  %d %d\n", title, a, b);
    }
    std::printf("exports:  FilterGetTitle %s, FilterProc %s, FilterOption %s\n",
                plugin.getTitle ? "found" : "missing", plugin.proc ? "found" : "missing",
                plugin.option ? "found" : "missing");
    const bool complete = plugin.getTitle && plugin.proc && plugin.option;
    UnloadPlugin(&plugin);
    if (!complete) {
        Fail("plug-in '" + args.plugin + "' lacks an export");
        return kPluginUnusable;
    }
    return kOk;
}

// Loads the plug-in, sees that it has the export the command needs, and
// settles the settings directory; says what is wrong otherwise.
template <typename Export>
int PreparePlugin(Arguments *args, Export PluginLibrary::*needed, const char *exportName, PluginLibrary *plugin) {
    std::string error;
    if (!LoadPlugin(args->plugin, plugin, &error)) {
        Fail(error);
        return kPluginUnusable;
    }
    // needed is a pointer to a member, so one function serves both commands: Options passes
    // &PluginLibrary::option and Apply passes &PluginLibrary::proc.
    if (plugin->*needed == nullptr) {
        Fail("plug-in '" + args->plugin + "' has no " + exportName + " export");
        // A failure after the load unloads the plug-in here, so a caller that gets a status other
        // than kOk just returns it. With kOk the caller must unload it.
        UnloadPlugin(plugin);
        return kPluginUnusable;
    }
    if (!ResolveSettingsDir(&args->settingsDir, &error)) {
        Fail(error);
        UnloadPlugin(plugin);
        return kUsage;
    }
    return kOk;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

int Options(Arguments args) {
    if (!args.inputs.empty()) return UsageError("options takes only the plug-in");
    PluginLibrary plugin;
    if (const int status = PreparePlugin(&args, &PluginLibrary::option, "FilterOption", &plugin); status != kOk)
        return status;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "filterhost";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    RegisterClassA(&windowClass);
    HWND host = CreateWindowExA(0, "filterhost", "filterhost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, 480, 320, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (host == nullptr || GetSystemMetrics(SM_CXSCREEN) <= 0) {
        Fail("cannot open a window: the options dialog needs a display");
        UnloadPlugin(&plugin);
        return kPluginUnusable;
    }
    // The host window lasts until this call returns. No message loop runs here, so meanwhile its
    // messages are handled only if the call dispatches them.
    plugin.option(host, args.settingsDir.c_str());
    DestroyWindow(host);
    UnloadPlugin(&plugin);
    return kOk;
}

// The plug-in runs in our process; if it crashes, say so in one line. No
// output file is open while it runs, so nothing is left half-written.
std::string currentInput;
// Runs when no other handler took the exception. TerminateProcess ends the process without
// destructors or exit handlers, which could touch what the crash damaged, so the message is
// flushed first.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS *info) {
    std::fprintf(stderr, "filterhost: the plug-in crashed (exception 0x%08lX) while filtering '%s'; no output written\n",
                 info->ExceptionRecord->ExceptionCode, currentInput.c_str());
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kPluginUnusable);
    return EXCEPTION_EXECUTE_HANDLER;
}

// With -o the name is taken as given. Otherwise the input's base name goes into outDir, and an
// extension that cannot be written gives way to .png: photo.jpg stays, a.b.gif becomes a.b.png,
// and scan becomes scan.png.
std::string OutputFor(const Arguments &args, const std::string &input) {
    if (!args.output.empty()) return args.output;
    std::string name = BaseName(input);
    if (OutputFormatForName(name) == ImageFormat::Unknown) {
        const size_t dot = name.find_last_of('.');
        name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".png";
    }
    // Join with the separator the directory is written with.
    const char separator = args.outDir.find('\\') == std::string::npos && args.outDir.find('/') != std::string::npos ? '/' : '\\';
    return args.outDir + (EndsWithSeparator(args.outDir) ? std::string() : std::string(1, separator)) + name;
}

// Filters one file; returns false after saying why it could not.
bool ApplyToFile(const Arguments &args, const PluginLibrary &plugin, const std::string &input,
                 const std::string &output, Progress &progress, const std::string &label) {
    std::string error;
    const ImageFormat outputFormat = OutputFormatForName(output);
    if (outputFormat == ImageFormat::Unknown) {
        Fail(output + ": unsupported output format (use .png, .bmp, .jpg or .jpeg)");
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(input, &bytes, &error)) {
        Fail(input + ": cannot read: " + error);
        return false;
    }
    // Tested even with --force, which lets other files be replaced but not the input.
    if (SameFile(input, output)) {
        Fail(output + ": is the input itself; an input is never overwritten");
        return false;
    }
    if (!args.force && FileExists(output)) {
        Fail(output + ": exists (use --force to replace it)");
        return false;
    }
    Image image;
    if (!DecodeImage(bytes, input, &image, &error)) {
        Fail(input + ": " + error);
        return false;
    }
    // Assigning a new vector gives the memory back, where clear() would keep it; the file's bytes
    // are not needed beside the decoded image and the encoded result.
    bytes = std::vector<uint8_t>();

    currentInput = input;
    // The filtered rows come back in image, which is encoded below. The callback may run as often
    // as rows are done, since Show limits how often it draws.
    const ExchangeResult result = ExchangeRows(
        plugin.proc, image, args.settingsDir, [&](int32_t done, int32_t height) {
            progress.Show(label + ": row " + std::to_string(done) + "/" + std::to_string(height));
        });
    if (result.filterResult == 0) {
        Fail(input + ": the plug-in refused the image (FilterProc returned 0); no output written");
        return false;
    }
    // With rows missing, the picture would be filtered only in part, so 598 of 600 rows count as a
    // failure. So do all 600 if badCalls is not 0.
    if (result.badCalls != 0 || result.rowsWritten < image.height) {
        Fail(input + ": the plug-in handed back " + std::to_string(result.rowsWritten) + " of " +
             std::to_string(image.height) + " rows" +
             (result.badCalls ? " and asked for rows outside the image" : "") + "; no output written");
        return false;
    }

    std::vector<uint8_t> encoded;
    if (!EncodeImage(image, outputFormat, args.quality, &encoded, &error)) {
        Fail(output + ": " + error);
        return false;
    }
    if (!WriteFileAtomically(output, encoded, args.force, &error)) {
        Fail(output + ": cannot write: " + error);
        return false;
    }
    return true;
}

// Loads the plug-in once for all inputs. A file that fails is counted and the next one is tried; a
// single failure is enough for kSomeFileFailed.
int Apply(Arguments args) {
    if (args.inputs.empty()) return UsageError("apply needs at least one input");
    if (args.output.empty() == args.outDir.empty()) return UsageError("apply needs either -o OUTPUT or --out-dir DIR");
    if (!args.output.empty() && args.inputs.size() > 1)
        return UsageError("-o takes a single input; use --out-dir for several");
    if (!args.outDir.empty()) {
        const DWORD attributes = GetFileAttributesA(args.outDir.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Fail("output directory '" + args.outDir + "' not found");
            return kUsage;
        }
    }
    PluginLibrary plugin;
    if (const int status = PreparePlugin(&args, &PluginLibrary::proc, "FilterProc", &plugin); status != kOk)
        return status;
    // Installed after PreparePlugin, so that a crash while the plug-in loads is not reported as
    // one during filtering.
    SetUnhandledExceptionFilter(ReportCrash);

    Progress progress(!args.quiet && StderrIsTerminal());
    int failed = 0;
    std::set<std::string> outputsSeen;
    const size_t total = args.inputs.size();
    for (size_t i = 0; i < total; ++i) {
        const std::string &input = args.inputs[i];
        const std::string output = OutputFor(args, input);
        const std::string label = total > 1 ? "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " +
                                                  BaseName(input)
                                            : BaseName(input);
        progress.Show(label, true);
        // Windows normally ignores case in file names, so the key is in lower case. With --out-dir
        // out, a.tga and A.gif give out\a.png and out\A.png, which share a key, and the second
        // input is skipped; otherwise --force would let it replace the first one's result.
        std::string key = output;
        for (char &c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        bool ok;
        if (!outputsSeen.insert(key).second) {
            progress.Clear();
            Fail(input + ": its output '" + output + "' is an earlier input's output too; skipped");
            ok = false;
        } else {
            ok = ApplyToFile(args, plugin, input, output, progress, label);
        }
        progress.Clear();
        if (!ok) ++failed;
    }
    UnloadPlugin(&plugin);
    if (failed > 0 && total > 1) Fail(std::to_string(failed) + " of " + std::to_string(total) + " files failed");
    return failed == 0 ? kOk : kSomeFileFailed;
}

}  // namespace

// The arguments are parsed before the command is looked at, so filterhost foo reports the missing
// plug-in, and foo is called unknown only when a plug-in follows it.
int main(int argc, char **argv) {
    Arguments args;
    if (const int status = ParseArguments(argc, argv, &args); status != kOk) return status;
    if (args.command == "info") return Info(args);
    if (args.command == "options") return Options(args);
    if (args.command == "apply") return Apply(args);
    return UsageError("unknown command '" + args.command + "'");
}
