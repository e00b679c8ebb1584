// formats: one line a format, from the format table: its extensions, what
// is read and written, whether an output keeps every frame, which metadata
// blocks it keeps, and which way its rows stream. The README's table of
// formats is this output (a test holds them together).
#include <algorithm>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/console_output.h"
#include "host/cli/exit_status.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/image_formats.h"

namespace {

using Line = std::vector<std::string>;

const Line kHeading = {"format", "extensions", "read", "written", "frames kept", "metadata kept", "streams"};
constexpr char kNone[] = "-";

std::string Extensions(const ImageFormatRow &row) {
    std::string text;
    for (const char *extension : row.extensions)
        if (extension != nullptr) text += (text.empty() ? "" : " ") + std::string(extension);
    return text;
}

std::string Read(const ImageFormatRow &row) {
    if (row.decode == nullptr) return "recognised only";
    return row.frames == FramesRead::All ? "yes" : "first frame only";
}

std::string Streams(const ImageFormatRow &row) {
    if (row.decodeRows != nullptr && row.encodeRows != nullptr) return "read and written";
    if (row.decodeRows != nullptr) return "read";
    if (row.encodeRows != nullptr) return "written";
    return "no";
}

std::string Written(const ImageFormatRow &row) {
    if (row.encode == nullptr) return "no";
    const char *missing = row.encoderMissing != nullptr ? row.encoderMissing() : nullptr;
    return missing == nullptr ? "yes" : std::string("no: needs ") + missing;
}

Line LineOf(const ImageFormatRow &row) {
    const bool written = row.encode != nullptr;
    const std::string metadata = written ? PlaceNames(row.metadataPlaces) : "";
    return {row.name,
            Extensions(row),
            Read(row),
            Written(row),
            !written ? kNone : row.writesFrames ? "every" : "first only",
            metadata.empty() ? kNone : metadata,
            Streams(row)};
}

// Each column as wide as its widest cell, two spaces apart.
std::string Aligned(const std::vector<Line> &lines) {
    std::vector<size_t> widths(kHeading.size(), 0);
    for (const Line &line : lines)
        for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    std::string text;
    for (const Line &line : lines) {
        std::string row;
        for (size_t i = 0; i < line.size(); ++i)
            row += i + 1 == line.size() ? line[i] : line[i] + std::string(widths[i] - line[i].size() + 2, ' ');
        text += row + "\n";
    }
    return text;
}

}  // namespace

int Formats(const Arguments &args) {
    if (!args.plugin.empty()) return UsageError("formats takes no arguments");
    std::vector<Line> lines = {kHeading};
    for (ImageFormat row : ImageFormats()) lines.push_back(LineOf(*row));
    Write(stdout, Aligned(lines));
    return kOk;
}
