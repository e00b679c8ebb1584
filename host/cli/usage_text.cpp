/*
 * Builds the help text and holds the version and the usage lines. HelpText strings fixed prose
 * together with lists from the format table and limits from the build's constants, so those parts
 * follow the code. Sentence drops a clause whose list is empty, and Wrapped breaks the passages
 * whose length depends on such lists. The usage lines are a plain constant, which has to be edited
 * by hand when the options in ParseArguments change.
 */
#include "host/cli/usage_text.h"

#include "host/batch/batch_run.h"
#include "host/cli/arguments.h"
#include "host/codecs/image_formats.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/shared/jpeg_table_quality.h"
#include "host/plugin_host/plugin_library.h"

const char kVersion[] = ZK_REV_VERSION;  // the project version, from CMake

const char kUsageText[] =
    "usage:\n"
    "  filterhost info PLUGIN\n"
    "  filterhost options PLUGIN [--settings-dir DIR]\n"
    "  filterhost apply PLUGIN INPUT... (-o OUTPUT | --out-dir DIR)\n"
    "                   [--settings-dir DIR] [--force] [--quiet] [--quality N] [--lossless]\n"
    "                   [--jobs N] [--no-flush] [--strip | --keep LIST] [--verbose]\n"
    "  filterhost formats\n"
    "  filterhost --help | --version\n";

namespace {

// `list` between `before` and `after`, or nothing when the list is empty.
std::string Sentence(const std::string &before, const std::string &list, const std::string &after) {
    // The whole clause goes when its list is empty, so the help does not show a bracket with
    // nothing named in it, such as " (: the first frame only)".
    return list.empty() ? std::string() : before + list + after;
}

// The words of `text` in lines of at most `width` characters, each line
// after `indent`.
std::string Wrapped(const std::string &text, size_t width, const std::string &indent = "") {
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the space before the word. With width 10, "alpha beta gamma" gives "alpha
        // beta", exactly 10, and then "gamma", since 10 + 1 + 5 is over. A word longer than the
        // width stays whole on a line of its own. Sizes are in bytes, and the indent is not
        // counted.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The last line is still pending when the loop ends; it too gets the indent and a line break.
    return out + indent + line + "\n";
}

// What is read and written, from the format table.
std::string FormatsParagraph() {
    // Joined into one string before wrapping, because the lists vary in length and line breaks set
    // by hand would fall in the wrong places. Clauses that may drop out go through Sentence with
    // their leading space or semicolon inside it, so the punctuation around a dropped clause stays
    // right.
    return Wrapped("Reads " + ReadFormatNames() + Sentence(" (", FirstFrameOnlyNames(), ": the first frame only)") +
                       Sentence("; recognises ", UnreadFormatNames(), " but does not read them") + "; writes " +
                       WrittenFormatNames() + " by the output's extension." +
                       Sentence(" Every frame of an animation or page of a file is filtered, and ", FrameKeepingNames(),
                                " write them all; other outputs get the first frame alone, with a warning.") +
                       " Alpha is kept aside and put back where the output's format "
                       "holds it; grey and palette images are widened to 24-bit colour. The ICC profile, EXIF, "
                       "XMP, IPTC, text and resolution go to the output where its format has a place for them "
                       "(BMP: the profile and the resolution), a profile only where it still fits the pixels "
                       "written. The output appears only "
                       "when complete; an input is never overwritten. Messages come in the order of the inputs.",
                   72);
}

}  // namespace

std::string HelpText() {
    // Taken from the format table, so the help names the extension listed first there for the
    // fallback format.
    const std::string fallback = kFallbackOutputFormat->extensions[0];
    // Adjacent literals merge before any + is applied, and two literals cannot be added, so the
    // first + relies on the std::string that Sentence returns. The block names are wrapped at 50
    // after an indent of 22, which keeps them within column 72, the width of the formats
    // paragraph. The limit for streamed files is printed only in a build where it differs from the
    // general one.
    return "Applies an image-filter plug-in (such as ZK_REV.dll, \"Reverse\") to image files.\n"
           "\n"
           "commands:\n"
           "  info      the plug-in's title, its two numbers and the exports found\n"
           "  options   open the plug-in's options dialog (needs a display)\n"
           "  apply     filter each INPUT and write the result\n"
           "  formats   the formats read and written, a line each: frames, metadata, streaming\n"
           "\n"
           "options:\n"
           "  -o OUTPUT           the output file, for a single INPUT\n"
           "  --out-dir DIR       write each result into DIR under its input's name\n" +
           Sentence("                      (a ", ReadOnlyExtensions(), " input is written as " + fallback + ")\n") +
           "  --settings-dir DIR  where the plug-in keeps its settings (default: a\n"
           "                      filterhost folder in the user's application data)\n"
           "  --force             replace output files that exist\n"
           "  --quiet             no progress line\n"
           "  --strip             write no metadata (profile, EXIF, XMP, text, ...)\n"
           "  --keep LIST         write only the metadata blocks listed, comma-separated:\n" +
           Wrapped(KeptBlockNames(), 50, "                      ") +
           "  --verbose, -v       one line a file: the metadata it carries and what\n"
           "                      of it is written\n"
           "  --quality N         JPEG quality, 1 to 100 (default: a JPEG input's own\n"
           "                      quality and chroma subsampling, else " +
           std::to_string(kDefaultJpegQuality) +
           ";\n"
           "                      WebP: lossy at N; without it, as the input was coded)\n"
           "  --lossless          AVIF and WebP written lossless (a TIFF's JPEG pages as\n"
           "                      Deflate); a JPEG output is refused; not beside --quality\n"
           "  --jobs N            files read and written at once, 1 to " +
           std::to_string(kMaxJobs) +
           " (default:\n"
           "                      one per processor, at most " +
           std::to_string(kMostDefaultWorkers) + " in this " + HostBitness() + " build" +
           (kMostStreamedWorkers != kMostDefaultWorkers
                ? ",\n                      or " + std::to_string(kMostStreamedWorkers) + " when every file's rows stream"
                : std::string()) +
           ");\n"
           "                      the plug-in sees one at a time\n"
           "  --no-flush          outputs named without waiting for the disk to hold them\n"
           "                      (faster; a power cut may then leave one empty)\n"
           "\n"
           "An INPUT may hold the wildcards * and ? in its last part (photos\\*.jpg);\n"
           "filterhost expands them itself, in name order.\n"
           "\n" +
           FormatsParagraph() +
           "\n"
           "exit status: 0 every file processed, 1 some file failed, 2 usage error,\n"
           "3 the plug-in cannot be used\n";
}
