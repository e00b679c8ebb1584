#define JPEG_INTERNALS  // a stripe's entropy decoder, whose MCUs are given here
#include "host/codecs/jpeg/jpeg_decode_stripes.h"

#include <setjmp.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <jerror.h>

#include "host/codecs/jpeg/jpeg_session.h"
#include "host/codecs/jpeg/jpeg_stripe_work.h"
#include "host/codecs/model/image.h"

namespace {

constexpr int kComponents = 3;

// The coefficients held for the whole image take 2 bytes each: 3 bytes a
// pixel at 4:2:0 sampling, 6 at 4:4:4, 100 MB beside the image's 50 at
// 2^24 pixels (16.8 MP), from which images stream anyway.
constexpr uint64_t kMostPixelsInStripes = uint64_t{1} << 24;

// How long a stripe waiting for its rows sleeps before it looks again: the
// reader reads some seven MCU rows of a 14.7-MP photo in that time (its
// 196 in about 30 ms), which the stripe then decodes in one go.
constexpr std::chrono::milliseconds kLookAgainAfter{1};

// The MCUs across and down the image's one scan, and the pixel rows an
// MCU row holds, from the header alone.
struct McuGrid {
    JDIMENSION columns, rows, pixelRows;
};

McuGrid GridOf(const jpeg_decompress_struct &info) {
    int mostH = 1, mostV = 1;
    for (int c = 0; c < kComponents; ++c) {
        mostH = std::max(mostH, info.comp_info[c].h_samp_factor);
        mostV = std::max(mostV, info.comp_info[c].v_samp_factor);
    }
    const JDIMENSION width = static_cast<JDIMENSION>(mostH * DCTSIZE), height = static_cast<JDIMENSION>(mostV * DCTSIZE);
    return {(info.image_width + width - 1) / width, (info.image_height + height - 1) / height, height};
}

// The image's coefficients, a row of blocks at a time for each component,
// dummy blocks at the right and bottom edges included: MCU (column, row)
// holds blocks (column * h + x, row * v + y) of a component sampled h x v.
// The reading decompressor's memory manager hands out these for its
// whole-image arrays.
//
// The memory is new, and a page's first touch is dear under Wine (44 MB
// for 14.7 MP): each stripe's thread clears the rows of its stripe, as
// libjpeg wants them, while the reader is still at the rows above; the
// reader clears a stripe's rows itself when it comes to them first. The
// MCU rows read so far are published as the reader moves on, and each
// stripe waits for the rows it takes.
class Coefficients {
public:
    Coefficients(const jpeg_decompress_struct &info, unsigned stripes);

    const McuGrid &grid() const { return grid_; }
    const std::vector<JBLOCKROW> &BlockRows(int component) const { return blockRows_[component]; }
    JDIMENSION StripeStart(unsigned stripe) const { return JpegStripeStart(grid_.rows, stripe, stripes_); }

    // Clears stripe `stripe`'s blocks unless another thread has begun to.
    void Clear(unsigned stripe);

    // In place of info's own: its whole-image arrays are these, from
    // before jpeg_read_coefficients to after it.
    void TakeArraysOf(j_decompress_ptr info);
    void GiveArraysBack(j_decompress_ptr info);

    // How many MCU rows are read once MCU row `row` is, at least; 0 when
    // the reading failed before.
    JDIMENSION WaitForRow(JDIMENSION row);
    void Finish(bool read);

private:
    enum Clearing { kUntouched, kClearing, kCleared };

    static jvirt_barray_ptr Request(j_common_ptr info, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                    JDIMENSION rows, JDIMENSION mostRowsAtOnce);
    static void Realize(j_common_ptr info);
    static JBLOCKARRAY Access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                              boolean writable);
    void AwaitCleared(JDIMENSION row);

    McuGrid grid_;
    unsigned stripes_;
    std::vector<JBLOCKROW> blockRows_[kComponents];
    JDIMENSION blocksAcross_[kComponents];
    std::vector<JCOEF, UnfilledAllocator<JCOEF>> coefficients_;  // DCTSIZE2 a block
    std::unique_ptr<std::atomic<int>[]> clearing_;              // a stripe's Clearing
    unsigned nextUncleared_ = 0;                                 // as the reader knows
    int requested_ = 0;
    jpeg_memory_mgr own_ = {};  // the reader's memory manager as it was
    std::atomic<JDIMENSION> rowsRead_{0};
    std::atomic<bool> failed_{false};
};

Coefficients::Coefficients(const jpeg_decompress_struct &info, unsigned stripes)
    : grid_(GridOf(info)), stripes_(stripes), clearing_(new std::atomic<int>[stripes]) {
    size_t blocks = 0;
    for (int c = 0; c < kComponents; ++c)
        blocks += size_t{grid_.columns} * info.comp_info[c].h_samp_factor * grid_.rows * info.comp_info[c].v_samp_factor;
    coefficients_.resize(blocks * DCTSIZE2);  // unfilled: cleared stripe by stripe
    auto next = reinterpret_cast<JBLOCKROW>(coefficients_.data());
    for (int c = 0; c < kComponents; ++c) {
        blocksAcross_[c] = grid_.columns * static_cast<JDIMENSION>(info.comp_info[c].h_samp_factor);
        const JDIMENSION down = grid_.rows * static_cast<JDIMENSION>(info.comp_info[c].v_samp_factor);
        blockRows_[c].reserve(down);
        for (JDIMENSION r = 0; r < down; ++r, next += blocksAcross_[c]) blockRows_[c].push_back(next);
    }
    for (unsigned s = 0; s < stripes; ++s) clearing_[s].store(kUntouched);
}

void Coefficients::Clear(unsigned stripe) {
    int untouched = kUntouched;
    if (!clearing_[stripe].compare_exchange_strong(untouched, kClearing)) return;
    for (int c = 0; c < kComponents; ++c) {
        const size_t v = blockRows_[c].size() / grid_.rows;
        const size_t first = StripeStart(stripe) * v, end = StripeStart(stripe + 1) * v;
        memset(blockRows_[c][first], 0, (end - first) * blocksAcross_[c] * sizeof(JBLOCK));
    }
    clearing_[stripe].store(kCleared, std::memory_order_release);
}

void Coefficients::AwaitCleared(JDIMENSION row) {
    while (nextUncleared_ < stripes_ && StripeStart(nextUncleared_) <= row) {
        Clear(nextUncleared_);
        while (clearing_[nextUncleared_].load(std::memory_order_acquire) != kCleared) std::this_thread::yield();
        ++nextUncleared_;
    }
}

void Coefficients::TakeArraysOf(j_decompress_ptr info) {
    info->client_data = this;
    own_ = *info->mem;
    info->mem->request_virt_barray = Request;
    info->mem->realize_virt_arrays = Realize;
    info->mem->access_virt_barray = Access;
}

void Coefficients::GiveArraysBack(j_decompress_ptr info) {
    info->mem->request_virt_barray = own_.request_virt_barray;
    info->mem->realize_virt_arrays = own_.realize_virt_arrays;
    info->mem->access_virt_barray = own_.access_virt_barray;
    info->client_data = nullptr;
}

// libjpeg asks for one array a component, in order, of the size it has here.
jvirt_barray_ptr Coefficients::Request(j_common_ptr info, int, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                       JDIMENSION) {
    auto *self = static_cast<Coefficients *>(info->client_data);
    const int c = self->requested_;
    if (c >= kComponents || blocksPerRow != self->blocksAcross_[c] || rows != self->blockRows_[c].size())
        FailJpeg(info, JERR_BAD_VIRTUAL_ACCESS);
    ++self->requested_;
    return reinterpret_cast<jvirt_barray_ptr>(&self->blockRows_[c]);
}

void Coefficients::Realize(j_common_ptr info) {
    auto *self = static_cast<Coefficients *>(info->client_data);
    (*self->own_.realize_virt_arrays)(info);  // any arrays of samples
}

// libjpeg reaches each MCU row's blocks before it decodes that row, the
// rows before it done. The reader only stores a count, and the stripes
// look at it now and then: under Wine, waking a thread that waits on a
// condition costs the reader a call to the server.
JBLOCKARRAY Coefficients::Access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                                 boolean) {
    auto *self = static_cast<Coefficients *>(info->client_data);
    auto *blockRows = reinterpret_cast<std::vector<JBLOCKROW> *>(array);
    const ptrdiff_t c = blockRows - self->blockRows_;
    if (c < 0 || c >= kComponents || rows == 0 || startRow > blockRows->size() || rows > blockRows->size() - startRow)
        FailJpeg(info, JERR_BAD_VIRTUAL_ACCESS);
    const JDIMENSION row = startRow / static_cast<JDIMENSION>(blockRows->size() / self->grid_.rows);
    self->AwaitCleared(row);
    if (row > self->rowsRead_.load(std::memory_order_relaxed)) self->rowsRead_.store(row, std::memory_order_release);
    return blockRows->data() + startRow;
}

JDIMENSION Coefficients::WaitForRow(JDIMENSION row) {
    for (;;) {
        const JDIMENSION read = rowsRead_.load(std::memory_order_acquire);
        if (read > row) return read;
        if (failed_.load(std::memory_order_acquire)) return 0;
        std::this_thread::sleep_for(kLookAgainAfter);
    }
}

void Coefficients::Finish(bool read) {
    if (read)
        rowsRead_.store(grid_.rows, std::memory_order_release);
    else
        failed_.store(true, std::memory_order_release);
}

struct Stripe {
    Coefficients *coefficients;
    unsigned index;
    const uint8_t *bytes;
    size_t size;
    uint8_t *bgr;
    size_t stride;
    JDIMENSION height;            // the image's
    JDIMENSION firstRow, endRow;  // MCU rows
    // Where the next MCU the stripe's decompressor asks for lies, counted
    // from the image's first, and how the scan orders the components.
    size_t mcusGiven;
    JDIMENSION rowsRead;  // as the stripe last learnt
    int scanComponent[kComponents];
    const JpegStripeDone *done;  // may be null
    JpegStripeFailure failure;
};

// Each MCU the stripe's decompressor asks for, in the scan's order: its
// blocks copied from the coefficients, or none when libjpeg skips it
// (`blocks` null).
boolean GiveMcu(j_decompress_ptr info, JBLOCKROW *blocks) {
    auto *stripe = static_cast<Stripe *>(info->client_data);
    Coefficients &coefficients = *stripe->coefficients;
    const McuGrid &grid = coefficients.grid();
    const JDIMENSION row = static_cast<JDIMENSION>(stripe->mcusGiven / grid.columns);
    const JDIMENSION column = static_cast<JDIMENSION>(stripe->mcusGiven % grid.columns);
    if (row >= grid.rows || row != info->input_iMCU_row)
        FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_BUFFER_MODE);
    ++stripe->mcusGiven;
    if (blocks == nullptr) return TRUE;
    // The reading failed: this stripe ends too, and the image fails as the
    // reading did.
    if (row >= stripe->rowsRead && (stripe->rowsRead = coefficients.WaitForRow(row)) == 0)
        FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_BUFFER_MODE);
    int b = 0;
    for (int i = 0; i < kComponents; ++i) {
        const jpeg_component_info &component = *info->cur_comp_info[i];
        const std::vector<JBLOCKROW> &blockRows = coefficients.BlockRows(stripe->scanComponent[i]);
        const JDIMENSION h = static_cast<JDIMENSION>(component.MCU_width);
        const JDIMENSION v = static_cast<JDIMENSION>(component.MCU_height);
        for (JDIMENSION y = 0; y < v; ++y) {
            const size_t r = size_t{row} * v + y;
            if (r >= blockRows.size()) FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_BUFFER_MODE);
            memcpy(blocks[b], blockRows[r] + size_t{column} * h, sizeof(JBLOCK) * h);
            b += static_cast<int>(h);
        }
    }
    return TRUE;
}

// The stripe's decompressor reads the file's header and sets up as the
// image's did; its scan must be the image's, MCU for MCU.
void StartStripe(j_decompress_ptr info, Stripe *stripe) {
    jpeg_mem_src(info, stripe->bytes, static_cast<unsigned long>(stripe->size));
    jpeg_read_header(info, TRUE);
    SetJpegOutput(info);
    if (JpegDecodeStripesFor(*info, 2) < 1) FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_BUFFER_MODE);
    jpeg_start_decompress(info);
    const McuGrid &grid = stripe->coefficients->grid();
    if (info->MCUs_per_row != grid.columns || info->total_iMCU_rows != grid.rows ||
        static_cast<JDIMENSION>(info->max_v_samp_factor * DCTSIZE) != grid.pixelRows)
        FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_BUFFER_MODE);
    for (int i = 0; i < kComponents; ++i) stripe->scanComponent[i] = info->cur_comp_info[i]->component_index;
    info->client_data = stripe;
    info->entropy->decode_mcu = GiveMcu;
}

// The body of DecodeStripe that may be jumped out of.
void DecompressStripe(j_decompress_ptr info, Stripe *stripe, const std::vector<JSAMPROW> &rows) {
    jpeg_create_decompress(info);
    StartStripe(info, stripe);
    const JDIMENSION first = stripe->firstRow * stripe->coefficients->grid().pixelRows;
    const JDIMENSION end = first + static_cast<JDIMENSION>(rows.size());
    if (first > 0 && jpeg_skip_scanlines(info, first) != first)
        FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_BUFFER_MODE);
    while (info->output_scanline < end) {
        const JDIMENSION at = info->output_scanline - first;
        if (jpeg_read_scanlines(info, const_cast<JSAMPARRAY>(rows.data()) + at, end - info->output_scanline) == 0)
            FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_BUFFER_MODE);
    }
}

// While the reader is above the stripe, its blocks are cleared and its
// pixels' pages touched, which under Wine cost about as much as the
// pixels' decoding.
void DecodeStripe(Stripe *stripe) {
    Coefficients &coefficients = *stripe->coefficients;
    coefficients.Clear(stripe->index);
    const JDIMENSION pixelRows = coefficients.grid().pixelRows;
    const JDIMENSION first = stripe->firstRow * pixelRows;
    const JDIMENSION end = std::min(stripe->endRow * pixelRows, stripe->height);
    memset(stripe->bgr + first * stripe->stride, 0, (end - first) * stripe->stride);
    std::vector<JSAMPROW> rows;
    for (JDIMENSION y = first; y < end; ++y) rows.push_back(stripe->bgr + y * stripe->stride);
    jpeg_decompress_struct info = {};
    JpegErrorManager errors;
    InstallJpegErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
    if (setjmp(errors.jump)) {
        stripe->failure.Note(errors.base);
        jpeg_destroy_decompress(&info);
        return;
    }
    DecompressStripe(&info, stripe, rows);
    jpeg_destroy_decompress(&info);
    if (stripe->done != nullptr) (*stripe->done)(stripe->index, first, end);
}

void DecodeStripeOrNoteFailure(Stripe *stripe) {
    try {
        DecodeStripe(stripe);
    } catch (const std::bad_alloc &) {
        stripe->failure.NoteOutOfMemory();
    }
}

// jpeg_read_coefficients, its failure caught here: false then, with
// info's error manager holding the failure.
bool ReadCoefficients(j_decompress_ptr info) {
    auto *errors = reinterpret_cast<JpegErrorManager *>(info->err);
    jmp_buf outer;
    memcpy(outer, errors->jump, sizeof outer);
    if (setjmp(errors->jump)) {
        memcpy(errors->jump, outer, sizeof outer);
        return false;
    }
    jpeg_read_coefficients(info);
    memcpy(errors->jump, outer, sizeof outer);
    return true;
}

// The coefficients read on this thread while the stripes wait for their
// rows on threads of their own. False, with nothing read, when there is no
// memory for them. *readFailed: the reading failed, as info's error
// manager says; else *failed: how the first stripe to fail in the image
// failed, if one did.
bool DecodeInStripes(j_decompress_ptr info, const uint8_t *bytes, size_t size, uint8_t *bgr, size_t stride,
                     unsigned count, const JpegStripeDone *done, bool *readFailed, JpegStripeFailure *failed) {
    std::unique_ptr<Coefficients> coefficients;
    std::vector<Stripe> stripes;
    try {
        coefficients.reset(new Coefficients(*info, count));
        stripes.assign(count + 1, Stripe{});
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (unsigned s = 1; s <= count; ++s) {
        Stripe &stripe = stripes[s];
        stripe.coefficients = coefficients.get();
        stripe.index = s - 1;
        stripe.bytes = bytes;
        stripe.size = size;
        stripe.bgr = bgr;
        stripe.stride = stride;
        stripe.height = info->image_height;
        stripe.firstRow = coefficients->StripeStart(s - 1);
        stripe.endRow = coefficients->StripeStart(s);
        stripe.done = done;
    }
    bool reading = false;
    try {
        // The first "stripe" is the reading, on this thread.
        RunJpegStripes(&stripes, [&](Stripe *stripe) {
            if (stripe != &stripes[0]) return DecodeStripeOrNoteFailure(stripe);
            reading = true;
            coefficients->TakeArraysOf(info);
            const bool read = ReadCoefficients(info);
            coefficients->GiveArraysBack(info);
            coefficients->Finish(read);
            *readFailed = !read;
        });
    } catch (const std::bad_alloc &) {
        if (!reading) return false;
        failed->NoteOutOfMemory();
        return true;
    }
    for (const Stripe &stripe : stripes)
        if (stripe.failure.code != 0) {
            *failed = stripe.failure;
            break;
        }
    return true;
}

}  // namespace

unsigned JpegDecodeStripesFor(const jpeg_decompress_struct &info, unsigned stripes) {
    if (info.progressive_mode || info.num_components != kComponents || info.comps_in_scan != kComponents ||
        info.out_color_space != JCS_EXT_BGR || info.scale_num != info.scale_denom || info.quantize_colors ||
        info.buffered_image || info.data_precision != 8 ||
        uint64_t{info.image_width} * info.image_height > kMostPixelsInStripes)
        return 0;
    return JpegStripeCount(uint64_t{info.image_width} * info.image_height, GridOf(info).rows, stripes);
}

bool DecompressJpegInStripes(j_decompress_ptr info, const uint8_t *bytes, size_t size, uint8_t *bgr, size_t stride,
                             unsigned stripes, const JpegStripeDone *stripeDone) {
    bool readFailed = false;
    JpegStripeFailure failed;
    if (!DecodeInStripes(info, bytes, size, bgr, stride, std::max(2u, stripes), stripeDone, &readFailed, &failed))
        return false;
    // The reading's failure first, as the plain way meets it; a second
    // scan is one: a file whose first scan holds every component holds
    // no other.
    if (readFailed) longjmp(reinterpret_cast<JpegErrorManager *>(info->err)->jump, 1);
    if (failed.code != 0) FailAsJpegStripeDid(reinterpret_cast<j_common_ptr>(info), failed);
    return true;
}
