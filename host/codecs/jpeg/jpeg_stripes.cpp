#define JPEG_INTERNALS  // a stripe's entropy coder, whose MCUs are taken here
#include "host/codecs/jpeg/jpeg_stripes.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <jerror.h>

#include "host/codecs/jpeg/jpeg_entropy_stripes.h"
#include "host/codecs/jpeg/jpeg_session.h"
#include "host/codecs/jpeg/jpeg_stripe_work.h"
#include "host/codecs/jpeg/jpeg_symbol_counts.h"

namespace {

constexpr int kComponents = 3;

// The image's MCUs, as libjpeg lays out one interleaved scan of its three
// components.
struct McuGrid {
    int horizontal[kComponents], vertical[kComponents];  // sampling factors
    int dcTable[kComponents], acTable[kComponents];      // Huffman tables
    JDIMENSION columns, rows;  // MCUs across and down
    JDIMENSION pixelRows;      // image rows an MCU row holds
};

McuGrid GridOf(const jpeg_compress_struct &info) {
    McuGrid grid = {};
    int mostH = 1, mostV = 1;
    for (int c = 0; c < kComponents; ++c) {
        grid.horizontal[c] = info.comp_info[c].h_samp_factor;
        grid.vertical[c] = info.comp_info[c].v_samp_factor;
        grid.dcTable[c] = info.comp_info[c].dc_tbl_no;
        grid.acTable[c] = info.comp_info[c].ac_tbl_no;
        mostH = std::max(mostH, grid.horizontal[c]);
        mostV = std::max(mostV, grid.vertical[c]);
    }
    const JDIMENSION mcuWidth = static_cast<JDIMENSION>(mostH * DCTSIZE);
    grid.pixelRows = static_cast<JDIMENSION>(mostV * DCTSIZE);
    grid.columns = (info.image_width + mcuWidth - 1) / mcuWidth;
    grid.rows = (info.image_height + grid.pixelRows - 1) / grid.pixelRows;
    return grid;
}

// What a stripe codes and where its blocks go: MCU rows `firstRow` to
// `endRow` of the image, into each component's block rows.
struct Stripe {
    const jpeg_compress_struct *image;
    const McuGrid *grid;
    JBLOCKARRAY const *blockRows;
    const uint8_t *bgr;
    size_t stride;
    JDIMENSION firstRow, endRow;
    size_t mcusDone;
    // The symbols of the stripe's blocks, counted as they come, while
    // they are in the cache, each DC difference from the block before of
    // its component; the first of each component in a stripe after the
    // first follows a block of the stripe before, and is counted once
    // that is made (CountStripeStarts).
    JpegSymbolCounts *counts;
    int lastDc[kComponents];
    bool lastDcKnown[kComponents];
    JpegStripeFailure failure;
};

// A stripe's compressor writes its headers here, to no file.
struct Discard {
    jpeg_destination_mgr base;
    JOCTET buffer[4096];
};

void RewindDiscard(j_compress_ptr info) {
    auto *discard = reinterpret_cast<Discard *>(info->dest);
    discard->base.next_output_byte = discard->buffer;
    discard->base.free_in_buffer = sizeof discard->buffer;
}

boolean EmptyDiscard(j_compress_ptr info) {
    RewindDiscard(info);
    return TRUE;
}

void EndDiscard(j_compress_ptr) {}

// Each MCU the stripe's compressor makes, dummy blocks at the right and
// bottom edges included, copied to its place in the image's blocks.
boolean TakeMcu(j_compress_ptr info, JBLOCKROW *blocks) {
    auto *stripe = static_cast<Stripe *>(info->client_data);
    const McuGrid &grid = *stripe->grid;
    const JDIMENSION row = stripe->firstRow + static_cast<JDIMENSION>(stripe->mcusDone / grid.columns);
    const JDIMENSION column = static_cast<JDIMENSION>(stripe->mcusDone % grid.columns);
    if (row >= stripe->endRow) FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_BUFFER_MODE);
    ++stripe->mcusDone;
    int b = 0;
    for (int c = 0; c < kComponents; ++c) {
        const int h = grid.horizontal[c], v = grid.vertical[c];
        for (int y = 0; y < v; ++y) {
            JBLOCKROW target = stripe->blockRows[c][row * v + y] + column * h;
            for (int x = 0; x < h; ++x) {
                const JCOEF *block = blocks[b++][0];
                memcpy(target[x], block, sizeof(JBLOCK));
                CountJpegBlock(block, stripe->lastDc[c], stripe->lastDcKnown[c], grid.dcTable[c], grid.acTable[c],
                               stripe->counts);
                stripe->lastDc[c] = block[0];
                stripe->lastDcKnown[c] = true;
            }
        }
    }
    return TRUE;
}

// The stripe's compressor takes the image's settings that shape the
// coefficients: colour space, sampling, quantisation tables, DCT.
void CopySettings(const jpeg_compress_struct &image, j_compress_ptr stripe) {
    // jpeg_write_coefficients set the image's input_components to 1, a
    // value for its checks; the rows have three, as JpegStripesFor saw.
    stripe->in_color_space = image.in_color_space;
    stripe->input_components = kComponents;
    jpeg_set_defaults(stripe);
    jpeg_set_colorspace(stripe, image.jpeg_color_space);
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
        if (image.quant_tbl_ptrs[t] == nullptr) continue;
        if (stripe->quant_tbl_ptrs[t] == nullptr)
            stripe->quant_tbl_ptrs[t] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(stripe));
        memcpy(stripe->quant_tbl_ptrs[t]->quantval, image.quant_tbl_ptrs[t]->quantval,
               sizeof stripe->quant_tbl_ptrs[t]->quantval);
    }
    for (int c = 0; c < kComponents; ++c) {
        stripe->comp_info[c].h_samp_factor = image.comp_info[c].h_samp_factor;
        stripe->comp_info[c].v_samp_factor = image.comp_info[c].v_samp_factor;
        stripe->comp_info[c].quant_tbl_no = image.comp_info[c].quant_tbl_no;
    }
    stripe->dct_method = image.dct_method;
    stripe->smoothing_factor = image.smoothing_factor;
    stripe->CCIR601_sampling = image.CCIR601_sampling;
    stripe->optimize_coding = FALSE;  // one pass, MCU by MCU
}

// The body of CodeStripe that may be jumped out of.
void CompressStripe(j_compress_ptr info, Discard *discard, Stripe *stripe, std::vector<JSAMPROW> *rows) {
    jpeg_create_compress(info);
    discard->base.init_destination = RewindDiscard;
    discard->base.empty_output_buffer = EmptyDiscard;
    discard->base.term_destination = EndDiscard;
    info->dest = &discard->base;
    info->image_width = stripe->image->image_width;
    info->image_height = static_cast<JDIMENSION>(rows->size());
    CopySettings(*stripe->image, info);
    jpeg_start_compress(info, FALSE);
    info->client_data = stripe;
    info->entropy->encode_mcu = TakeMcu;
    while (info->next_scanline < info->image_height)
        jpeg_write_scanlines(info, rows->data() + info->next_scanline, info->image_height - info->next_scanline);
}

void CodeStripe(Stripe *stripe) {
    const JDIMENSION first = stripe->firstRow * stripe->grid->pixelRows;
    const JDIMENSION end = std::min(stripe->endRow * stripe->grid->pixelRows, stripe->image->image_height);
    std::vector<JSAMPROW> rows;
    for (JDIMENSION y = first; y < end; ++y) rows.push_back(const_cast<uint8_t *>(stripe->bgr + y * stripe->stride));
    jpeg_compress_struct info = {};
    JpegErrorManager errors;
    Discard discard = {};
    InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
    if (setjmp(errors.jump)) {
        stripe->failure.Note(errors.base);
        jpeg_destroy_compress(&info);
        return;
    }
    CompressStripe(&info, &discard, stripe, &rows);
    jpeg_destroy_compress(&info);
}

void CodeStripeOrNoteFailure(Stripe *stripe) {
    try {
        CodeStripe(stripe);
    } catch (const std::bad_alloc &) {
        stripe->failure.NoteOutOfMemory();
    }
}

// How long a worker waiting for a stripe's rows sleeps before it looks
// again: a decoder brings a photo's rows in some 30 to 50 ms.
constexpr std::chrono::milliseconds kLookAgainAfter{1};

// Whether the rows up to `end` came; false when they stopped first.
bool AwaitRows(JpegRowsComing *coming, JDIMENSION end) {
    while (coming->rowsIn.load(std::memory_order_acquire) < end) {
        if (coming->stopped.load(std::memory_order_acquire)) return false;
        std::this_thread::sleep_for(kLookAgainAfter);
    }
    return true;
}

// The bringing, part 0, then workers that take the stripes in turn, each
// once its rows are in: they wait for part 0 alone.
void CodeStripesAsRowsCome(std::vector<Stripe> *stripes, JpegRowsComing *coming) {
    const JDIMENSION pixelRows = (*stripes)[0].grid->pixelRows, height = (*stripes)[0].image->image_height;
    std::atomic<size_t> next{0};
    RunParts(coming->workers + 1, [&](unsigned part) {
        if (part == 0) {
            bool all = false;
            try {
                all = coming->bring();
            } catch (...) {
                coming->stopped.store(true, std::memory_order_release);
                throw;
            }
            if (!all) coming->stopped.store(true, std::memory_order_release);
            return;
        }
        for (size_t s; (s = next.fetch_add(1)) < stripes->size();) {
            Stripe &stripe = (*stripes)[s];
            if (!AwaitRows(coming, std::min(stripe.endRow * pixelRows, height))) return;
            CodeStripeOrNoteFailure(&stripe);
        }
    });
}

// Every stripe coded, at once or as its rows come; the one that failed
// first in the image, if any.
const Stripe *CodeStripes(std::vector<Stripe> *stripes, JpegRowsComing *coming, bool *stopped) {
    if (coming == nullptr) {
        RunJpegStripes(stripes, CodeStripeOrNoteFailure);
    } else {
        CodeStripesAsRowsCome(stripes, coming);
        if ((*stopped = coming->stopped.load())) return nullptr;
    }
    for (const Stripe &stripe : *stripes)
        if (stripe.failure.code != 0) return &stripe;
    return nullptr;
}

// The DC difference of each component's first block in each stripe after
// the first, from the last block of that component in the stripe before.
void CountStripeStarts(const McuGrid &grid, JBLOCKARRAY const *blockRows, const std::vector<Stripe> &stripes,
                       JpegSymbolCounts *total) {
    for (size_t s = 1; s < stripes.size(); ++s) {
        const JDIMENSION row = stripes[s].firstRow;
        for (int c = 0; c < kComponents; ++c) {
            const int h = grid.horizontal[c], v = grid.vertical[c];
            const JCOEF first = blockRows[c][row * v][0][0];
            const JCOEF before = blockRows[c][row * v - 1][grid.columns * h - 1][0];
            CountJpegDc(first - before, grid.dcTable[c], total);
        }
    }
}

// False, with *failed set, when a stripe failed; an exception (out of
// memory for the lists) is taken as such a failure. *total: the counts of
// every block.
bool CodeInStripes(const jpeg_compress_struct &info, const McuGrid &grid, JBLOCKARRAY const *blockRows,
                   const uint8_t *bgr, size_t stride, unsigned count, JpegRowsComing *coming, bool *stopped,
                   Stripe *failed, JpegSymbolCounts *total) {
    try {
        std::vector<Stripe> stripes(count, Stripe{});
        std::vector<JpegSymbolCounts> counts(count, JpegSymbolCounts{});
        for (unsigned s = 0; s < count; ++s) {
            Stripe &stripe = stripes[s];
            stripe.counts = &counts[s];
            for (bool &known : stripe.lastDcKnown) known = s == 0;  // the image's first block follows 0
            stripe.image = &info;
            stripe.grid = &grid;
            stripe.blockRows = blockRows;
            stripe.bgr = bgr;
            stripe.stride = stride;
            stripe.firstRow = JpegStripeStart(grid.rows, s, count);
            stripe.endRow = JpegStripeStart(grid.rows, s + 1, count);
        }
        const Stripe *failure = CodeStripes(&stripes, coming, stopped);
        if (*stopped) return true;
        if (failure == nullptr) {
            *total = JpegSymbolCounts{};
            for (const JpegSymbolCounts &part : counts) AddJpegSymbolCounts(part, total);
            CountStripeStarts(grid, blockRows, stripes, total);
            return true;
        }
        *failed = *failure;
    } catch (const std::bad_alloc &) {
        failed->failure.NoteOutOfMemory();
    }
    return false;
}

}  // namespace

unsigned JpegStripesFor(const jpeg_compress_struct &info, unsigned stripes) {
    if (!info.optimize_coding || info.progressive_mode || info.arith_code || info.num_components != kComponents ||
        info.input_components != kComponents || info.restart_interval != 0 || info.restart_in_rows != 0 ||
        info.scan_info != nullptr)
        return 0;
    return JpegStripeCount(uint64_t{info.image_width} * info.image_height, GridOf(info).rows, stripes);
}

void CompressJpegInStripes(j_compress_ptr info, const uint8_t *bgr, size_t stride, unsigned stripes) {
    CompressJpegInStripes(info, bgr, stride, stripes, nullptr);
}

bool CompressJpegInStripes(j_compress_ptr info, const uint8_t *bgr, size_t stride, unsigned stripes,
                           JpegRowsComing *coming) {
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(info);
    const McuGrid grid = GridOf(*info);
    stripes = std::max(1u, std::min<unsigned>(stripes, grid.rows));
    auto *arrays = static_cast<jvirt_barray_ptr *>(
        (*info->mem->alloc_small)(common, JPOOL_IMAGE, sizeof(jvirt_barray_ptr) * kComponents));
    for (int c = 0; c < kComponents; ++c) {
        const JDIMENSION height = grid.rows * static_cast<JDIMENSION>(grid.vertical[c]);
        arrays[c] = (*info->mem->request_virt_barray)(common, JPOOL_IMAGE, FALSE,
                                                      grid.columns * static_cast<JDIMENSION>(grid.horizontal[c]),
                                                      height, height);
    }
    jpeg_write_coefficients(info, arrays);
    auto *blockRows =
        static_cast<JBLOCKARRAY *>((*info->mem->alloc_small)(common, JPOOL_IMAGE, sizeof(JBLOCKARRAY) * kComponents));
    for (int c = 0; c < kComponents; ++c)
        blockRows[c] = (*info->mem->access_virt_barray)(common, arrays[c], 0,
                                                        grid.rows * static_cast<JDIMENSION>(grid.vertical[c]), TRUE);
    auto *counts =
        static_cast<JpegSymbolCounts *>((*info->mem->alloc_large)(common, JPOOL_IMAGE, sizeof(JpegSymbolCounts)));
    Stripe failed = {};
    bool stopped = false;
    if (!CodeInStripes(*info, grid, blockRows, bgr, stride, stripes, coming, &stopped, &failed, counts))
        FailAsJpegStripeDid(common, failed.failure);
    if (stopped) return false;
    if (FitJpegTablesToCounts(info, counts)) WriteJpegEntropyInStripes(info, blockRows, stripes);
    return true;
}
