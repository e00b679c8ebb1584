#include "host/codecs/jpeg/jpeg_session.h"

#include "host/codecs/jpeg/jpeg_coding.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/shared/jpeg_table_quality.h"
#include "host/codecs/jpeg/jpeg_markers.h"
#include "host/codecs/jpeg/jpeg_stripes.h"
#include "host/codecs/jpeg/jpeg_symbol_counts.h"

namespace {

// ImageMagick reads with the accurate integer inverse DCT and fancy
// upsampling (libjpeg's defaults); its float DCT would round differently.
constexpr J_DCT_METHOD kDctMethod = JDCT_ISLOW;

// Fitted Huffman tables make a file about 5 % smaller, and cost libjpeg 2
// bytes a coefficient for the whole image: measured with cjpeg -optimize on
// 4096 x 4096 pixels, 100 MB at 4:4:4 sampling and 51 MB at 4:2:0, against
// 2 MB without. Up to 2^24 pixels (16.8 MP, most cameras' photos) that is
// no more than the whole-image way holds for the pixels themselves; past
// it, a streamed image would need hundreds of MB that it otherwise does
// without (1.6 GB at 16384 x 16384).
constexpr int64_t kMostPixelsWithFittedTables = int64_t{1} << 24;

// A quality asked for wins; otherwise a JPEG is written as it was coded,
// and anything else at the default quality.
void ChooseCoding(j_compress_ptr info, const ImageMetadata &metadata, const EncodeSettings &settings) {
    if (settings.quality > 0)
        UseJpegQuality(info, settings.quality);
    else if (!UseJpegCoding(info, CodingOf<JpegCoding>(metadata)))
        UseJpegQuality(info, kDefaultJpegQuality);
}

}  // namespace

bool ReadJpegHeader(j_decompress_ptr info, const JpegErrorManager &errors, ImageMetadata *metadata,
                    std::string *error) {
    KeepMetadataMarkers(info);
    jpeg_read_header(info, TRUE);
    if (errors.truncated) {
        *error = "truncated JPEG data";
        return false;
    }
    ReadMetadataMarkers(info, metadata);
    metadata->coding = ReadJpegCoding(*info, ReadDuckySegment(info));
    return true;
}

bool JpegOutputIsCmyk(const jpeg_decompress_struct &info) {
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

void SetJpegOutput(j_decompress_ptr info) {
    info->out_color_space = JpegOutputIsCmyk(*info) ? JCS_CMYK : JCS_EXT_BGR;
    info->dct_method = kDctMethod;
    info->do_fancy_upsampling = TRUE;
}

void JpegCmykRows::Start(const jpeg_decompress_struct &info, const ImageMetadata &metadata) {
    if (!JpegOutputIsCmyk(info)) return;
    row.resize(static_cast<size_t>(info.output_width) * 4);
    // Files with an Adobe marker (Photoshop's) store the inks inverted.
    conversion.Prepare(metadata.iccProfile, info.saw_Adobe_marker);
}

void JpegCmykRows::ToBgr(uint8_t *bgr) const {
    conversion.ConvertRow(row.data(), bgr, static_cast<int>(row.size() / 4));
}

void JpegGreyRow(const uint8_t *bgr, size_t width, uint8_t *grey) {
    for (size_t x = 0; x < width; ++x) grey[x] = bgr[x * 3];
}

bool FitJpegHuffmanTables(int32_t width, int32_t height) {
    return int64_t{width} * height <= kMostPixelsWithFittedTables;
}

void SetUpJpegCompression(j_compress_ptr info, int32_t width, int32_t height, const ImageMetadata &metadata,
                          const EncodeSettings &settings, bool grey) {
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = grey ? 1 : 3;
    info->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(info);
    ChooseCoding(info, metadata, settings);
    // As ImageMagick, where memory allows: Huffman tables fitted to the image.
    info->optimize_coding = FitJpegHuffmanTables(width, height) ? TRUE : FALSE;
    if (FitMetadata(metadata, grey, settings.metadata).Keeps(kPlaceResolution))
        SetJfifDensity(info, metadata.resolution);
}

void StartJpegCompression(j_compress_ptr info, const ImageMetadata &metadata, const EncodeSettings &settings) {
    jpeg_start_compress(info, TRUE);
    CountJpegSymbolsQuickly(info);
    WriteMetadataMarkers(info, metadata, settings);
}

void CompressJpegImage(j_compress_ptr info, const uint8_t *bgr, size_t stride, const ImageMetadata &metadata,
                       const EncodeSettings &settings) {
    const unsigned stripes = JpegStripesFor(*info);
    if (stripes < 2) {
        StartJpegCompression(info, metadata, settings);
        const bool grey = info->input_components == 1;
        std::vector<uint8_t> greyRow(grey ? info->image_width : 0);
        while (info->next_scanline < info->image_height) {
            const uint8_t *pixels = bgr + info->next_scanline * stride;
            if (grey) JpegGreyRow(pixels, greyRow.size(), greyRow.data());
            JSAMPROW row = const_cast<uint8_t *>(grey ? greyRow.data() : pixels);
            jpeg_write_scanlines(info, &row, 1);
        }
        return;
    }
    CompressJpegInStripes(info, bgr, stride, stripes);
    WriteMetadataMarkers(info, metadata, settings);
}
