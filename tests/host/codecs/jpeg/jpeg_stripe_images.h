// The images the JPEG stripe tests code and decode, and how libjpeg is
// set up to write them.
#ifndef FILTERHOST_TESTS_JPEG_STRIPE_IMAGES_H
#define FILTERHOST_TESTS_JPEG_STRIPE_IMAGES_H

#include <stdint.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <vector>

#include <jpeglib.h>

struct Sampling {
    int lumaH, lumaV, chromaH, chromaV;
};

constexpr Sampling k444 = {1, 1, 1, 1}, k420 = {2, 2, 1, 1}, k422 = {2, 1, 1, 1}, k440 = {1, 2, 1, 1},
                   k411 = {4, 1, 1, 1};

// Noise over a gradient, different in each channel: every coefficient in
// use, DC values that change from block to block and colour that changes
// from row to row, so that a block out of place, a DC difference taken
// from the wrong block or a row upsampled without its neighbour shows.
inline std::vector<uint8_t> StripePixels(int width, int height) {
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned noise = (x * 7919u + y * 104729u + c * 31u) * 2654435761u >> 27;
                bgr[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) * 2 + noise);
            }
    return bgr;
}

// A compression of width x height blue-green-red rows into *buffer, at
// `quality` with the sampling given, the rest as libjpeg sets it.
inline void SetUpStripeCompression(j_compress_ptr info, int width, int height, Sampling sampling, int quality,
                                   unsigned char **buffer, unsigned long *size) {
    jpeg_mem_dest(info, buffer, size);
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = 3;
    info->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    info->comp_info[0].h_samp_factor = sampling.lumaH;
    info->comp_info[0].v_samp_factor = sampling.lumaV;
    for (int ch = 1; ch < 3; ++ch) {
        info->comp_info[ch].h_samp_factor = sampling.chromaH;
        info->comp_info[ch].v_samp_factor = sampling.chromaV;
    }
}

#endif
