// The quick count of Huffman symbols against libjpeg's own: the same
// fitted tables, so the same bytes, for each kind of block content and
// sampling; and libjpeg's own pass kept where the count goes otherwise.
#include <gtest/gtest.h>

#include <stdio.h>  // jpeglib.h needs FILE and size_t first
#include <stdlib.h>

#include <vector>

#include <jpeglib.h>

#include "host/codecs/jpeg/jpeg_symbol_counts.h"

namespace {

enum class Content { Noise, FlatWithOneEdge, Checkerboard, FineStripes };

struct Case {
    const char *name;
    Content content;
    int quality;
    bool grey = false;
    bool subsampled = false;  // 4:2:0, six blocks an MCU
    unsigned restartInterval = 0;
    bool progressive = false;
    bool quickCount = true;  // whether the quick count takes over
    int width = 67, height = 45;
    unsigned parts = 0;  // as CountJpegSymbolsQuickly takes it
};

uint8_t Sample(const Case &c, int x, int y, int channel) {
    switch (c.content) {
        case Content::Noise: return static_cast<uint8_t>((x * 7919 + y * 104729 + channel * 31) * 2654435761u >> 24);
        case Content::FlatWithOneEdge: return x < c.width / 3 ? 40 : 200;  // long zero runs, ZRL symbols
        case Content::Checkerboard: return ((x + y) & 1) != 0 ? 255 : 0;  // the largest coefficients
        // Columns that alternate, a little darker each block down: the
        // highest horizontal frequencies alone, far along the zigzag order
        // after a run of more than 16 zeros (ZRL symbols).
        case Content::FineStripes: return static_cast<uint8_t>((x & 1) != 0 ? 200 - y / 8 * 5 : 50 + channel * 20);
    }
    return 0;
}

std::vector<uint8_t> Encode(const Case &c, bool quick, bool *engaged) {
    jpeg_compress_struct info = {};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = c.width;
    info.image_height = c.height;
    info.input_components = c.grey ? 1 : 3;
    info.in_color_space = c.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, c.quality, TRUE);
    if (!c.grey) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = c.subsampled ? 2 : 1;
    info.restart_interval = c.restartInterval;
    if (c.progressive) jpeg_simple_progression(&info);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    if (quick) CountJpegSymbolsQuickly(&info, c.parts);
    *engaged = info.client_data != nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(c.width) * info.input_components);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < c.width; ++x)
            for (int ch = 0; ch < info.input_components; ++ch)
                row[x * info.input_components + ch] = Sample(c, x, static_cast<int>(info.next_scanline), ch);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

const Case kCases[] = {
    {"noise_q90", Content::Noise, 90},
    {"noise_q100", Content::Noise, 100},
    {"noise_q25", Content::Noise, 25},  // sparse coefficients: runs of more than 15 zeros
    {"flat_with_an_edge_q90", Content::FlatWithOneEdge, 90, false, false, 0, false, true, 300, 40},
    {"checkerboard_q100", Content::Checkerboard, 100},
    {"fine_stripes_q75", Content::FineStripes, 75},
    {"grey_noise", Content::Noise, 75, true},
    {"subsampled_noise", Content::Noise, 90, false, true},
    // Enough MCUs to be counted in parts on several threads by default;
    // few, so that a part's first block counted wrongly changes the tables.
    {"noise_in_parts", Content::Noise, 90, false, false, 0, false, true, 1536, 1024},
    {"noise_in_seven_parts", Content::Noise, 90, false, false, 0, false, true, 67, 45, 7},
    {"subsampled_in_seven_parts", Content::Noise, 90, false, true, 0, false, true, 67, 45, 7},
    {"grey_in_seven_parts", Content::Noise, 90, true, false, 0, false, true, 67, 45, 7},
    {"one_pixel", Content::Noise, 90, false, false, 0, false, true, 1, 1},
    {"restart_intervals", Content::Noise, 90, false, false, 2, false, false},
    {"progressive", Content::Noise, 90, false, false, 0, true, false},
};

class JpegSymbolCounts : public testing::TestWithParam<Case> {};

TEST_P(JpegSymbolCounts, SameBytesAsLibjpegsOwnCount) {
    const Case &c = GetParam();
    bool engaged = false, unused = false;
    const std::vector<uint8_t> quick = Encode(c, true, &engaged);
    EXPECT_EQ(engaged, c.quickCount);
    EXPECT_EQ(quick, Encode(c, false, &unused));
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegSymbolCounts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
