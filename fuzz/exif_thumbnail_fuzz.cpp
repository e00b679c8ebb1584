// The EXIF thumbnail filter on arbitrary blocks, with the plug-in's default
// (every channel inverted) as the filter. The outcome must fit the block
// that comes back: unchanged when there was no thumbnail; IFD0's link cut
// and nothing added when the thumbnail was removed; when it was filtered,
// IFD0 as it was and the JPEG that IFD1 now points at decoding to the size
// the filter saw. Cutting the thumbnail only zeroes bytes and shortens the
// block, with IFD0's link cut and its table as it was.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/codecs/metadata/exif_bytes.h"
#include "host/codecs/metadata/exif_thumbnail.h"
#include "host/codecs/jpeg/jpeg_format.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Where IFD0's link to IFD1 is, read independently of the code under test;
// 0 when the block has no IFD0 that fits.
uint64_t Ifd0LinkAt(const ExifBytes &bytes) {
    const uint64_t ifd0 = bytes.U32(4);
    if (!bytes.Holds(ifd0, 2)) return 0;
    const uint64_t linkAt = ifd0 + 2 + 12 * uint64_t{bytes.U16(ifd0)};
    return bytes.Holds(linkAt, 4) ? linkAt : 0;
}

// The value of a LONG tag in the IFD at `offset`.
uint32_t TagValue(const ExifBytes &bytes, uint64_t offset, uint16_t tag) {
    const uint16_t count = bytes.U16(offset);
    for (uint64_t at = offset + 2; at < offset + 2 + 12 * uint64_t{count}; at += 12)
        if (bytes.U16(at) == tag) return bytes.U32(at + 8);
    return 0;
}

void CheckFiltered(const std::vector<uint8_t> &in, const std::vector<uint8_t> &out, bool bigEndian, int width,
                   int height) {
    const ExifBytes before(in, bigEndian), after(out, bigEndian);
    const uint64_t linkAt = Ifd0LinkAt(before);
    Check(linkAt != 0 && Ifd0LinkAt(after) == linkAt);
    Check(std::equal(in.begin() + before.U32(4), in.begin() + linkAt + 4, out.begin() + after.U32(4)));
    const uint32_t ifd1 = after.U32(linkAt);
    const uint64_t offset = TagValue(after, ifd1, 0x0201), length = TagValue(after, ifd1, 0x0202);
    Check(length > 0 && after.Holds(offset, length));
    const std::vector<uint8_t> jpeg(out.begin() + offset, out.begin() + offset + length);
    Image image;
    std::string error;
    Check(DecodeJpeg(jpeg, &image, &error) && image.width == width && image.height == height);
}

void CheckRemoved(const std::vector<uint8_t> &in, const std::vector<uint8_t> &out, bool bigEndian,
                  const std::string &warning) {
    Check(!warning.empty() && warning.find('\n') == std::string::npos && out.size() == in.size());
    const ExifBytes before(in, bigEndian), after(out, bigEndian);
    const uint64_t linkAt = Ifd0LinkAt(before);
    Check(linkAt != 0 && after.U32(linkAt) == 0);
    const uint64_t ifd0 = before.U32(4);
    Check(std::equal(in.begin() + ifd0, in.begin() + linkAt, out.begin() + ifd0));
}

// CutExifThumbnail on the same block.
void CheckCut(const std::vector<uint8_t> &in, bool bigEndian) {
    std::vector<uint8_t> out;
    if (!CutExifThumbnail(in, &out)) {
        Check(out == in);
        return;
    }
    Check(out.size() <= in.size());
    for (size_t i = 0; i < out.size(); ++i) Check(out[i] == in[i] || out[i] == 0);
    const ExifBytes before(in, bigEndian), after(out, bigEndian);
    const uint64_t linkAt = Ifd0LinkAt(before);
    Check(linkAt != 0 && linkAt + 4 <= out.size() && after.U32(linkAt) == 0);
    const uint64_t ifd0 = before.U32(4);
    Check(std::equal(in.begin() + ifd0, in.begin() + linkAt, out.begin() + ifd0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> in(data, data + size);
    int width = -1, height = -1, calls = 0;
    const auto invert = [&](Image &image) {
        ++calls;
        width = image.width;
        height = image.height;
        for (uint8_t &v : image.bgr) v = static_cast<uint8_t>(255 - v);
        return true;
    };
    std::vector<uint8_t> out;
    const ThumbnailResult result = FilterExifThumbnail(in, kJpegFormat, invert, &out);
    const bool bigEndian = size > 0 && data[0] == 'M';
    Check(calls <= 1);
    switch (result.outcome) {
        case ThumbnailOutcome::None: Check(out == in && result.warning.empty() && calls == 0); break;
        case ThumbnailOutcome::Filtered:
            Check(calls == 1 && result.warning.empty());
            CheckFiltered(in, out, bigEndian, width, height);
            break;
        case ThumbnailOutcome::Removed: CheckRemoved(in, out, bigEndian, result.warning); break;
    }
    CheckCut(in, bigEndian);
    return 0;
}
