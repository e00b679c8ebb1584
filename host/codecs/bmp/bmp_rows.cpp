// BMP rows that stream both ways. Read: uncompressed and bit-field files
// of every depth, each row read from its place in the file as it is asked
// for, so that a bottom-up file is served top row first; RLE4 and RLE8,
// whose codes run through the rows bottom-up, go the whole-image way.
// Written: the headers first (every size is known from the layout), each
// row at its bottom-up place as it comes, a profile after the pixels. The
// pixels, metadata and bytes are the whole-image codec's, through
// bmp_layout.h.
#include <algorithm>

#include "host/codecs/bmp/bmp_layout.h"
#include "host/codecs/bmp/bmp_format.h"
#include "host/codecs/model/image_limits.h"

namespace {

bool ReadFailed(std::string *error) {
    *error = "cannot read the BMP file";
    return false;
}

// Up to `n` bytes at `offset` into *bytes; false when reading failed.
bool ReadPart(ByteSource &in, uint64_t offset, size_t n, std::vector<uint8_t> *bytes) {
    bytes->resize(n);
    const int64_t got = in.ReadAt(offset, bytes->data(), n);
    if (got < 0) return false;
    bytes->resize(static_cast<size_t>(got));
    return true;
}

// The embedded profile, read from its place, when it lies within the file.
bool ReadMetadata(ByteSource &in, const BmpHeader &h, ImageMetadata *metadata, std::string *error) {
    ReadBmpResolution(h, metadata);
    uint64_t at = 0;
    if (!BmpProfilePlace(h, in.size(), &at)) return true;
    if (!ReadPart(in, at, h.profileSize, &metadata->iccProfile)) return ReadFailed(error);
    if (metadata->iccProfile.size() != h.profileSize) return BmpTruncated(error);
    TrimBmpProfilePadding(&metadata->iccProfile);
    return true;
}

class BmpRows : public RowDecoder {
public:
    BmpRows(ByteSource &in, const BmpHeader &h, std::vector<BmpBgr> palette)
        : in_(in), h_(h), palette_(std::move(palette)), converter_(h_, palette_),
          fileRow_(static_cast<size_t>(h.rowBytes())) {}

    bool NextRow(uint8_t *bgr, uint8_t *alpha, std::string *error) override {
        const uint64_t at = h_.pixelOffset + h_.flipRow(row_) * h_.stride();
        const int64_t got = in_.ReadAt(at, fileRow_.data(), fileRow_.size());
        if (got < 0) return ReadFailed(error);
        if (got != static_cast<int64_t>(fileRow_.size())) return BmpTruncated(error);
        converter_.Convert(fileRow_.data(), bgr, h_.alpha() ? alpha : nullptr);
        ++row_;
        return true;
    }

private:
    ByteSource &in_;
    const BmpHeader h_;
    const std::vector<BmpBgr> palette_;
    const BmpRowConverter converter_;
    std::vector<uint8_t> fileRow_;
    int64_t row_ = 0;
};

// Every row's bytes are known before the first comes: the headers are
// written at once, each row where it goes, and the profile at the end.
class BmpRowEncoder : public RowEncoder {
public:
    BmpRowEncoder(const BmpFilePlan &plan, ByteSink &out)
        : plan_(plan), out_(out), fileRow_(static_cast<size_t>(plan.stride)) {
        // The plan points at the caller's profile: the encoder keeps its own.
        if (plan.profile != nullptr) {
            profile_ = *plan.profile;
            plan_.profile = &profile_;
        }
    }

    bool WriteHeaders(const ImageMetadata &metadata, const EncodeSettings &settings, std::string *error) {
        std::vector<uint8_t> headers;
        PutBmpHeaders(plan_, metadata, settings, &headers);
        return out_.Write(headers.data(), headers.size()) || WriteFailed(error);
    }

    bool PutRow(const uint8_t *bgr, const uint8_t *alpha, std::string *error) override {
        PackBmpRow(plan_, bgr, alpha, fileRow_.data());
        if (!out_.WriteAt(plan_.rowOffset(row_), fileRow_.data(), fileRow_.size())) return WriteFailed(error);
        ++row_;
        return true;
    }

    bool Finish(std::string *error) override {
        if (plan_.profile == nullptr) return true;
        const std::vector<uint8_t> &profile = *plan_.profile;
        return out_.WriteAt(plan_.pixelOffset() + plan_.dataSize, profile.data(), profile.size()) ||
               WriteFailed(error);
    }

private:
    static bool WriteFailed(std::string *error) {
        *error = "write failed";
        return false;
    }

    BmpFilePlan plan_;
    std::vector<uint8_t> profile_;
    ByteSink &out_;
    std::vector<uint8_t> fileRow_;
    int32_t row_ = 0;
};

}  // namespace

std::unique_ptr<RowDecoder> OpenBmpRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                        std::string *error) {
    std::vector<uint8_t> head;
    if (!ReadPart(in, 0, static_cast<size_t>(std::min<uint64_t>(in.size(), kBmpMostHeadBytes)), &head)) {
        ReadFailed(error);
        return nullptr;
    }
    BmpHeader h;
    if (!ReadBmpHeader(head, &h, error)) return nullptr;
    // Run-length codes reach the top row last; a height past 32 bits is
    // more than the whole-image way holds, and it says so.
    if (h.runLengths() || h.height > INT32_MAX) return nullptr;
    // A header the file cannot hold is refused in the whole-image
    // decoder's words, which name the bound on memory first: a corrupt file
    // says the same whichever way it would have gone.
    if (!AcceptStreamedDimensions(kBmpFormat, h.width, h.height, in.size(), error)) {
        AcceptDimensions(kBmpFormat, h.width, h.height, in.size(), error);
        return nullptr;
    }
    std::vector<BmpBgr> palette;
    if (!ReadBmpPalette(head, &h, &palette, error)) return nullptr;
    if (!ReadMetadata(in, h, metadata, error)) return nullptr;
    // A file cut short anywhere fails before its first row, as it does the
    // whole-image way.
    if (!BmpPixelsFit(h, in.size())) {
        BmpTruncated(error);
        return nullptr;
    }
    layout->width = static_cast<int32_t>(h.width);
    layout->height = static_cast<int32_t>(h.height);
    layout->alpha = h.alpha();
    return std::unique_ptr<RowDecoder>(new BmpRows(in, h, std::move(palette)));
}

std::unique_ptr<RowEncoder> OpenBmpRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                              const EncodeSettings &settings, ByteSink &out, std::string *error) {
    BmpFilePlan plan;
    if (!PlanBmpFile(layout.width, layout.height, layout.alpha, metadata, settings, &plan, error)) return nullptr;
    std::unique_ptr<BmpRowEncoder> encoder(new BmpRowEncoder(plan, out));
    if (!encoder->WriteHeaders(metadata, settings, error)) return nullptr;
    return encoder;
}
