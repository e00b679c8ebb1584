/*
 * Puts an image's metadata into one line of words, alone or followed by what an output will keep
 * of it. A helper lists the carried blocks as phrases, and both public functions draw on that
 * list, so the two descriptions agree on what the image holds. The journey takes the dropped
 * blocks from the shared fit, groups them by reason and adds a count of what reading left out.
 * Nothing here decides what is kept, and no state is held between calls.
 */
#include "host/codecs/metadata/metadata_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/codecs/metadata/comments.h"
#include "host/codecs/metadata/metadata_fit.h"

namespace {

// The separator depends on whether anything has been written yet, so a single part comes out bare
// and an empty list gives an empty string.
std::string Joined(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

// "840 bytes", "2.1 KB", "1.4 MB".
std::string Size(size_t bytes) {
    // Even 2^64 bytes would need only 19 characters (17592186044416.0 MB). A KB is 1024 bytes
    // here, so 2150 bytes gives 2.1 KB.
    char text[32];
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    else std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

// An invalid profile leaves the switch and reaches the last return, as would a value outside the
// enumeration, so the result is never null.
const char *SpaceName(ProfileColourSpace space) {
    switch (space) {
        case ProfileColourSpace::Rgb: return "RGB";
        case ProfileColourSpace::Grey: return "grey";
        case ProfileColourSpace::Cmyk: return "CMYK";
        case ProfileColourSpace::Other: return "other colour space";
        case ProfileColourSpace::Invalid: break;
    }
    return "not valid";
}

std::string Counted(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "300 dpi", "300x600 dpi", "pixel aspect 1:2": densities per metre or per
// centimetre are shown per inch, as most people know them.
std::string DescribeResolution(const Resolution &r) {
    if (r.unit == ResolutionUnit::Aspect) return "pixel aspect " + std::to_string(r.x) + ":" + std::to_string(r.y);
    // An inch is 0.0254 m or 2.54 cm, so 11811 per metre becomes 299.9994 and rounds to 300 dpi.
    // The aspect case has already returned, and DescribeBlocks does not call this for a unit of
    // None.
    const double perInch = r.unit == ResolutionUnit::PerMetre        ? 0.0254
                           : r.unit == ResolutionUnit::PerCentimetre ? 2.54
                                                                     : 1;
    const long x = std::lround(r.x * perInch), y = std::lround(r.y * perInch);
    return (x == y ? std::to_string(x) : std::to_string(x) + "x" + std::to_string(y)) + " dpi";
}

std::string DescribeColourChunks(const std::vector<RawChunk> &chunks) {
    std::vector<std::string> types;
    for (const RawChunk &chunk : chunks) types.push_back(chunk.type);
    return Joined(types);
}

// Each block the image carries, in words; none for an image without any.
std::vector<std::string> DescribeBlocks(const ImageMetadata &m) {
    std::vector<std::string> parts;
    if (!m.iccProfile.empty())
        parts.push_back(std::string("ICC profile (") + SpaceName(ColourSpaceOf(m.iccProfile)) + ", " +
                        std::to_string(m.iccProfile.size()) + " bytes)");
    if (!m.exif.empty()) parts.push_back("EXIF " + Size(m.exif.size()));
    if (!m.xmp.empty()) parts.push_back("XMP");
    if (!m.photoshop.empty()) parts.push_back("IPTC/Photoshop data " + Size(m.photoshop.size()));
    // The text items are split into two counts: three items of which two are comments give "2
    // comments" and "1 text item".
    size_t comments = 0;
    for (const TextItem &item : m.text) comments += IsComment(item) ? 1 : 0;
    if (comments > 0) parts.push_back(Counted(comments, "comment", "comments"));
    if (m.text.size() > comments) parts.push_back(Counted(m.text.size() - comments, "text item", "text items"));
    if (m.resolution.unit != ResolutionUnit::None) parts.push_back(DescribeResolution(m.resolution));
    if (!m.colourChunks.empty()) parts.push_back(DescribeColourChunks(m.colourChunks));
    if (m.coding != nullptr) {
        const std::string own = m.coding->OwnMetadata();
        if (!own.empty()) parts.push_back(own);
        // Blocks of the format's own that no output writes are still named as carried; their
        // reasons are not shown in this list.
        for (const BlockLeftOut &dropped : m.coding->OwnMetadataDropped()) parts.push_back(dropped.block);
    }
    return parts;
}

}  // namespace

std::string DescribeMetadata(const ImageMetadata &m) {
    const std::vector<std::string> parts = DescribeBlocks(m);
    return parts.empty() ? "no metadata" : Joined(parts);
}

std::string DescribeMetadataJourney(const Image &image, const MetadataChoice &choice) {
    // What was left out on reading is named in warnings of its own: the
    // listing counts it, so that "all written" means all the file held.
    const size_t faults = image.metadata.leftOut.size();
    const std::string onReading = faults == 0 ? "" : std::to_string(faults) + " left out on reading (named above)";
    const std::vector<BlockLeftOut> &notCarried = image.metadata.notCarried;
    // There is nothing to fit here, so no arrow is written. With two faults the line reads "no
    // metadata, 2 left out on reading (named above)".
    if (DescribeBlocks(image.metadata).empty() && notCarried.empty())
        return DescribeMetadata(image.metadata) + (faults == 0 ? "" : ", " + onReading);
    const std::string carried = DescribeMetadata(image.metadata);
    // One reason covers every block, so this returns before any fitting or grouping.
    if (choice.kept.places == 0) return carried + " -> none written (" + choice.kept.why + ")";
    // Blocks left out for the same reason are named together.
    std::vector<std::pair<std::string, std::vector<std::string>>> byReason;
    // Whether the output is grey is decided under the same choice as the fit, because a profile
    // fits or not by the colours written.
    std::vector<BlockLeftOut> left = FitMetadata(image.metadata, WritesGrey(image, choice), choice).leftOut;
    left.insert(left.end(), notCarried.begin(), notCarried.end());
    for (const BlockLeftOut &block : left) {
        // A linear search keeps the reasons in the order they first turn up. After an insertion
        // the iterator is taken from its result, since the vector may have moved its elements.
        auto same = std::find_if(byReason.begin(), byReason.end(), [&](const auto &r) { return r.first == block.why; });
        if (same == byReason.end()) same = byReason.insert(byReason.end(), {block.why, {}});
        same->second.push_back(block.block);
    }
    std::vector<std::string> dropped;
    for (const auto &reason : byReason) dropped.push_back(Joined(reason.second) + " dropped (" + reason.first + ")");
    if (faults != 0) dropped.push_back(onReading);
    if (dropped.empty()) return carried + " -> all written";
    // An empty byReason means that only the count from reading is in the list, so the line first
    // says that all carried blocks are written.
    return carried + " -> " + (byReason.empty() ? "all carried written, " : "") + Joined(dropped);
}
