// JPEG rows that stream both ways, through libjpeg's scanline interface:
// read from a ByteSource in parts through a source manager, written to a
// ByteSink through a destination manager as libjpeg fills its buffer. The
// pixels, the metadata and the bytes written are the whole-image codec's
// (jpeg_codec.cpp), from the settings both take from jpeg_session.h. Only a
// file of one scan streams: a progressive or multi-scan one makes libjpeg
// hold every coefficient anyway, and goes the whole-image way.
#include <jerror.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "host/codecs/jpeg/jpeg_format.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/model/grey_rows.h"
#include "host/codecs/model/image_limits.h"
#include "host/codecs/jpeg/jpeg_decode_stripes.h"
#include "host/codecs/jpeg/jpeg_markers.h"
#include "host/codecs/jpeg/jpeg_session.h"
#include "host/codecs/jpeg/jpeg_stripes.h"
#include "host/codecs/model/image.h"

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
        bands_ = !JpegOutputIsCmyk(info_) && JpegDecodeStripesFor(info_) >= 2;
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

    bool DecodesInBands() const override { return bands_; }

    bool DecodeInBands(const Band &band, std::string *error) override {
        std::vector<uint8_t> bytes;
        try {
            bytes.resize(static_cast<size_t>(source_.in->size()));
        } catch (const std::bad_alloc &) {
            *error = "out of memory";
            return false;
        }
        if (source_.in->ReadAt(0, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) {
            *error = "the file cannot be read again";
            return false;
        }
        BandsInOrder bands(band, static_cast<size_t>(info_.output_width) * 3);
        return DecodeBytesInBands(bytes, &bands, error);
    }

private:
    static bool Truncated(std::string *error) {
        *error = "truncated JPEG data";
        return false;
    }

    // The stripes' rows handed on in order, one band at a time, as each
    // stripe ends: the stripe that fills the gap before others hands them
    // on too. The last band waits for the end of the file, so that a file
    // cut short fails before its last row is given.
    class BandsInOrder {
    public:
        BandsInOrder(const Band &band, size_t stride) : band_(band), stride_(stride) {}
        void Start(uint8_t *bgr, unsigned stripes) {
            bgr_ = bgr;
            firsts_.assign(stripes, 0);
            ends_.assign(stripes, 0);
            done_.assign(stripes, false);
        }
        void Done(unsigned stripe, JDIMENSION first, JDIMENSION end) {
            std::lock_guard<std::mutex> hold(lock_);
            firsts_[stripe] = first;
            ends_[stripe] = end;
            done_[stripe] = true;
            HandOn(done_.size() - 1);
        }
        // After the last stripe: the rest, the last band among them.
        bool Finish() {
            std::lock_guard<std::mutex> hold(lock_);
            HandOn(done_.size());
            return wanted_;
        }

    private:
        // Under the lock; the stripes up to `before`, as far as all are done.
        void HandOn(size_t before) {
            for (; next_ < before && done_[next_]; ++next_)
                if (wanted_)
                    wanted_ = band_(bgr_ + size_t{firsts_[next_]} * stride_, stride_,
                                    static_cast<int32_t>(ends_[next_] - firsts_[next_]));
        }

        const Band &band_;
        const size_t stride_;
        uint8_t *bgr_ = nullptr;
        std::mutex lock_;
        std::vector<JDIMENSION> firsts_, ends_;
        std::vector<bool> done_;
        size_t next_ = 0;
        bool wanted_ = true;
    };

    // As the whole-image decoder reads the file, in stripes; false with
    // *error empty when the bands stopped being wanted.
    bool DecodeBytesInBands(const std::vector<uint8_t> &bytes, BandsInOrder *bands, std::string *error) {
        jpeg_decompress_struct info = {};
        JpegErrorManager errors;
        ImageMetadata metadata;
        std::vector<uint8_t, UnfilledAllocator<uint8_t>> bgr;
        InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
        if (setjmp(errors.jump)) {
            *error = DescribeJpegFailure(errors);
            jpeg_destroy_decompress(&info);
            return false;
        }
        jpeg_create_decompress(&info);
        const bool ok = DecompressInBands(&info, errors, bytes, &metadata, &bgr, bands, error);
        jpeg_destroy_decompress(&info);
        return ok;
    }

    // The body of DecodeBytesInBands that may be jumped out of.
    bool DecompressInBands(j_decompress_ptr info, const JpegErrorManager &errors, const std::vector<uint8_t> &bytes,
                           ImageMetadata *metadata, std::vector<uint8_t, UnfilledAllocator<uint8_t>> *bgr,
                           BandsInOrder *bands, std::string *error) {
        jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        if (!ReadJpegHeader(info, errors, metadata, error)) return false;
        SetJpegOutput(info);
        const unsigned stripes = JpegDecodeStripesFor(*info);
        if (info->image_width != info_.output_width || info->image_height != info_.output_height || stripes < 2) {
            *error = "the file changed while it was read";
            return false;
        }
        const size_t stride = size_t{info->image_width} * 3;
        bgr->resize(stride * info->image_height);
        bands->Start(bgr->data(), stripes);
        const JpegStripeDone done = [bands](unsigned stripe, JDIMENSION first, JDIMENSION end) {
            bands->Done(stripe, first, end);
        };
        if (!DecompressJpegInStripes(info, bytes.data(), bytes.size(), bgr->data(), stride, stripes, &done)) {
            // No memory for the coefficients: row by row, one band.
            jpeg_start_decompress(info);
            while (info->output_scanline < info->output_height) {
                JSAMPROW row = bgr->data() + info->output_scanline * stride;
                if (jpeg_read_scanlines(info, &row, 1) != 1) return Truncated(error);
            }
            bands->Start(bgr->data(), 1);
            bands->Done(0, 0, info->output_height);
        }
        if (errors.truncated) return Truncated(error);
        jpeg_finish_decompress(info);
        if (errors.truncated) return Truncated(error);
        if (bands->Finish()) return true;
        error->clear();
        return false;
    }

    jpeg_decompress_struct info_ = {};
    JpegErrorManager errors_;
    std::vector<JOCTET> buffer_;
    SourceOverBytes source_ = {};
    JpegCmykRows cmyk_;
    bool bands_ = false;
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

// Stripes a streamed image is coded in (the same bytes whatever their
// number), and the threads that code them while the rows come: at the
// pace a decoder brings a photo's rows, two keep up, and a third takes a
// stripe whose rows came at once.
constexpr unsigned kStripesAsRowsCome = 16;
constexpr unsigned kStripeWorkers = 3;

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
        stripes_ = JpegStripesFor(info_);
        if (stripes_ >= 2) {
            // Smaller stripes, taken in turn by a few threads as their rows
            // come: the last, coded once every row is in, is short.
            stripes_ = JpegStripesFor(info_, kStripesAsRowsCome);
            // Coded in stripes from the whole image's rows, as the
            // whole-image encoder codes them, the markers after.
            metadata_ = metadata;
            settings_ = settings;
            stride_ = static_cast<size_t>(layout.width) * 3;
            bgr_.resize(stride_ * static_cast<size_t>(layout.height));
            return true;
        }
        StartJpegCompression(&info_, metadata, settings);
        return true;
    }

    // In stripes, the rows taken on this thread while the stripes code
    // those that have come.
    bool PutRowsFrom(RowSupply &supply, std::string *error) override {
        if (stripes_ < 2 || rowsIn_ > 0) return RowEncoder::PutRowsFrom(supply, error);
        JpegRowsComing coming;
        coming.workers = kStripeWorkers;
        coming.bring = [&] {
            const uint8_t *bgr = nullptr, *alpha = nullptr;
            while (rowsIn_ < info_.image_height && supply.Next(&bgr, &alpha)) {
                std::copy(bgr, bgr + stride_, bgr_.data() + rowsIn_ * stride_);
                coming.rowsIn.store(++rowsIn_, std::memory_order_release);
            }
            return rowsIn_ == info_.image_height;
        };
        if (setjmp(errors_.jump)) return Failed(error);
        if (!CompressJpegInStripes(&info_, bgr_.data(), stride_, stripes_, &coming)) return true;
        WriteMetadataMarkers(&info_, metadata_, settings_);
        coded_ = true;
        return true;
    }

    bool PutRow(const uint8_t *bgr, const uint8_t *, std::string *error) override {
        if (stripes_ >= 2) {
            if (rowsIn_ >= info_.image_height) {
                *error = "cannot encode JPEG (more rows than the image has)";
                return false;
            }
            std::copy(bgr, bgr + stride_, bgr_.data() + rowsIn_++ * stride_);
            return true;
        }
        if (setjmp(errors_.jump)) return Failed(error);
        if (!greyRow_.empty()) JpegGreyRow(bgr, greyRow_.size(), greyRow_.data());
        JSAMPROW row = const_cast<uint8_t *>(greyRow_.empty() ? bgr : greyRow_.data());
        jpeg_write_scanlines(&info_, &row, 1);
        return true;
    }

    bool Finish(std::string *error) override {
        if (setjmp(errors_.jump)) return Failed(error);
        if (stripes_ >= 2 && !coded_) {
            CompressJpegInStripes(&info_, bgr_.data(), stride_, stripes_);
            WriteMetadataMarkers(&info_, metadata_, settings_);
            coded_ = true;
        }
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
    // In stripes (stripes_ at least 2): the image's rows, as they come.
    unsigned stripes_ = 0;
    ImageMetadata metadata_;
    EncodeSettings settings_;
    size_t stride_ = 0;
    std::vector<uint8_t, UnfilledAllocator<uint8_t>> bgr_;
    JDIMENSION rowsIn_ = 0;
    bool coded_ = false;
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
