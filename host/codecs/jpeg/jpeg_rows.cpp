// JPEG rows that stream both ways, through libjpeg's scanline interface:
// read from a ByteSource in parts through a source manager, written to a
// ByteSink through a destination manager as libjpeg fills its buffer. The
// pixels, the metadata and the bytes written are the whole-image codec's
// (jpeg_codec.cpp), from the settings both take from jpeg_session.h. Only a
// file of one scan streams: a progressive or multi-scan one makes libjpeg
// hold every coefficient anyway, and goes the whole-image way.
#include <jerror.h>

#include <vector>

#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/grey_rows.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/jpeg/jpeg_session.h"

namespace {

// How much of the file is read, or of the output written, at a time.
constexpr size_t kBufferBytes = size_t{64} << 10;

// The two bytes libjpeg's own sources insert where the data runs out, so
// that it finishes the image (with a warning, which counts as truncated).
const JOCTET kFakeEndOfImage[] = {0xFF, JPEG_EOI};

// A source manager first in the struct, so that libjpeg's pointer to it is
// a pointer to the whole.
struct SourceOverBytes {
    jpeg_source_mgr base;
    ByteSource *in;
    uint64_t position;
    std::vector<JOCTET> *buffer;
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
    auto *source = reinterpret_cast<SourceOverBytes *>(info->src);
    const int64_t got = source->in->ReadAt(source->position, source->buffer->data(), source->buffer->size());
    if (got < 0) FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_FILE_READ);
    if (got == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->base.next_input_byte = kFakeEndOfImage;
        source->base.bytes_in_buffer = sizeof kFakeEndOfImage;
        return TRUE;
    }
    source->position += static_cast<uint64_t>(got);
    source->base.next_input_byte = source->buffer->data();
    source->base.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

// Skipping past what is buffered moves the file position without reading.
void SkipInputData(j_decompress_ptr info, long count) {
    auto *source = reinterpret_cast<SourceOverBytes *>(info->src);
    if (count <= 0) return;
    const size_t skipped = static_cast<size_t>(count);
    if (skipped <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += skipped;
        source->base.bytes_in_buffer -= skipped;
        return;
    }
    source->position += skipped - source->base.bytes_in_buffer;
    source->base.bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

class JpegRows : public RowDecoder {
public:
    explicit JpegRows(ByteSource &in) : buffer_(kBufferBytes) {
        InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info_), &errors_);
        source_.base.init_source = InitSource;
        source_.base.fill_input_buffer = FillInputBuffer;
        source_.base.skip_input_data = SkipInputData;
        source_.base.resync_to_restart = jpeg_resync_to_restart;
        source_.base.term_source = TermSource;
        source_.in = &in;
        source_.position = 0;
        source_.buffer = &buffer_;
    }
    ~JpegRows() override { jpeg_destroy_decompress(&info_); }

    // Reads the header and starts decompressing; false with *error empty
    // for a file of more than one scan.
    bool Open(uint64_t fileBytes, RowLayout *layout, ImageMetadata *metadata, std::string *error) {
        if (setjmp(errors_.jump)) {
            *error = DescribeJpegFailure(errors_);
            return false;
        }
        jpeg_create_decompress(&info_);
        info_.src = &source_.base;
        if (!ReadJpegHeader(&info_, errors_, metadata, error) || jpeg_has_multiple_scans(&info_)) return false;
        if (!AcceptStreamedDimensions(kJpegFormat, info_.image_width, info_.image_height, fileBytes, error))
            return false;
        SetJpegOutput(&info_);
        jpeg_start_decompress(&info_);
        cmyk_.Start(info_, *metadata);
        layout->width = static_cast<int32_t>(info_.output_width);
        layout->height = static_cast<int32_t>(info_.output_height);
        layout->alpha = false;
        return !errors_.truncated || Truncated(error);
    }

    bool NextRow(uint8_t *bgr, uint8_t *, std::string *error) override {
        if (setjmp(errors_.jump)) {
            *error = DescribeJpegFailure(errors_);
            return false;
        }
        JSAMPROW row = cmyk_.Active() ? cmyk_.row.data() : bgr;
        if (jpeg_read_scanlines(&info_, &row, 1) != 1 || errors_.truncated) return Truncated(error);
        if (cmyk_.Active()) cmyk_.ToBgr(bgr);
        // After the last row, the rest of the file up to its end marker, as
        // the whole-image decoder reads it: a file cut short there fails
        // both ways.
        if (info_.output_scanline == info_.output_height) jpeg_finish_decompress(&info_);
        return !errors_.truncated || Truncated(error);
    }

private:
    static bool Truncated(std::string *error) {
        *error = "truncated JPEG data";
        return false;
    }

    jpeg_decompress_struct info_ = {};
    JpegErrorManager errors_;
    std::vector<JOCTET> buffer_;
    SourceOverBytes source_ = {};
    JpegCmykRows cmyk_;
};

// A destination manager first in the struct, as the source manager above.
struct DestinationOverBytes {
    jpeg_destination_mgr base;
    ByteSink *out;
    std::vector<JOCTET> *buffer;
};

void InitDestination(j_compress_ptr info) {
    auto *destination = reinterpret_cast<DestinationOverBytes *>(info->dest);
    destination->base.next_output_byte = destination->buffer->data();
    destination->base.free_in_buffer = destination->buffer->size();
}

void WriteOut(j_compress_ptr info, size_t bytes) {
    auto *destination = reinterpret_cast<DestinationOverBytes *>(info->dest);
    if (!destination->out->Write(destination->buffer->data(), bytes))
        FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_FILE_WRITE);
}

// libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
boolean EmptyOutputBuffer(j_compress_ptr info) {
    auto *destination = reinterpret_cast<DestinationOverBytes *>(info->dest);
    WriteOut(info, destination->buffer->size());
    InitDestination(info);
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    auto *destination = reinterpret_cast<DestinationOverBytes *>(info->dest);
    WriteOut(info, destination->buffer->size() - destination->base.free_in_buffer);
}

class JpegRowEncoder : public RowEncoder {
public:
    explicit JpegRowEncoder(ByteSink &out) : buffer_(kBufferBytes) {
        InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info_), &errors_);
        destination_.base.init_destination = InitDestination;
        destination_.base.empty_output_buffer = EmptyOutputBuffer;
        destination_.base.term_destination = TermDestination;
        destination_.out = &out;
        destination_.buffer = &buffer_;
    }
    ~JpegRowEncoder() override { jpeg_destroy_compress(&info_); }

    // Writes the header and the metadata.
    bool Open(const RowLayout &layout, const ImageMetadata &metadata, const EncodeSettings &settings,
              std::string *error) {
        if (setjmp(errors_.jump)) return Failed(error);
        jpeg_create_compress(&info_);
        info_.dest = &destination_.base;
        const bool grey = WritesGrey(layout.grey, metadata, settings.metadata);
        greyRow_.resize(grey ? static_cast<size_t>(layout.width) : 0);
        SetUpJpegCompression(&info_, layout.width, layout.height, metadata, settings, grey);
        StartJpegCompression(&info_, metadata, settings);
        return true;
    }

    bool PutRow(const uint8_t *bgr, const uint8_t *, std::string *error) override {
        if (setjmp(errors_.jump)) return Failed(error);
        if (!greyRow_.empty()) JpegGreyRow(bgr, greyRow_.size(), greyRow_.data());
        JSAMPROW row = const_cast<uint8_t *>(greyRow_.empty() ? bgr : greyRow_.data());
        jpeg_write_scanlines(&info_, &row, 1);
        return true;
    }

    bool Finish(std::string *error) override {
        if (setjmp(errors_.jump)) return Failed(error);
        jpeg_finish_compress(&info_);
        return true;
    }

private:
    // The whole-image encoder's message, or the sink's when it failed.
    bool Failed(std::string *error) {
        *error = errors_.base.msg_code == JERR_FILE_WRITE ? std::string("write failed")
                                                          : std::string("cannot encode JPEG (") + errors_.message + ")";
        return false;
    }

    jpeg_compress_struct info_ = {};
    JpegErrorManager errors_;
    std::vector<JOCTET> buffer_;
    DestinationOverBytes destination_ = {};
    std::vector<uint8_t> greyRow_;  // empty unless the output is grey
};

std::unique_ptr<RowEncoder> OpenJpegRowEncoderNow(const RowLayout &layout, const ImageMetadata &metadata,
                                                  const EncodeSettings &settings, ByteSink &out, std::string *error) {
    std::unique_ptr<JpegRowEncoder> encoder(new JpegRowEncoder(out));
    if (!encoder->Open(layout, metadata, settings, error)) return nullptr;
    return encoder;
}

}  // namespace

std::unique_ptr<RowDecoder> OpenJpegRows(ByteSource &in, RowLayout *layout, ImageMetadata *metadata,
                                         std::string *error) {
    std::unique_ptr<JpegRows> rows(new JpegRows(in));
    if (!rows->Open(in.size(), layout, metadata, error)) return nullptr;
    return rows;
}

// Where grey rows would be written grey (a grey profile), the output's
// components wait for the rows: grey only if they all are.
std::unique_ptr<RowEncoder> OpenJpegRowEncoder(const RowLayout &layout, const ImageMetadata &metadata,
                                               const EncodeSettings &settings, ByteSink &out, std::string *error) {
    if (settings.lossless) {
        *error = kJpegNotLossless;
        return nullptr;
    }
    if (WritesGrey(true, metadata, settings.metadata))
        return PutRowsAsideWhileGrey(OpenJpegRowEncoderNow, layout, metadata, settings, out, error);
    return OpenJpegRowEncoderNow(layout, metadata, settings, out, error);
}
