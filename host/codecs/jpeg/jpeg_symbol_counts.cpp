#define JPEG_INTERNALS  // libjpeg's entropy coder, whose counting pass is replaced here
#include "host/codecs/jpeg/jpeg_symbol_counts.h"
#include "host/codecs/shared/parallel_work.h"

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <jerror.h>

extern "C" {
// libjpeg's own, outside its public header: the zigzag order and the
// builder of a table from symbol counts that its counting pass ends with.
extern const int jpeg_natural_order[];
void jpeg_gen_optimal_table(j_compress_ptr info, JHUFF_TBL *table, long counts[]);
}

namespace {

// Coefficient magnitudes libjpeg accepts from an 8-bit image, in bits; a
// DC difference may take one more.
constexpr int kMostCoefficientBits = 10;

// Threads for the count, and the fewest MCUs worth one: a thread costs
// about a millisecond to start under Wine, and 4096 MCUs of three blocks
// take about half that to count (measured natively, 12 MP at quality 90).
constexpr size_t kMostCountingThreads = 8;
constexpr size_t kLeastMcusAPart = 4096;

using SymbolCounts = JpegSymbolCounts;

// The pass's blocks, in the order libjpeg hands them over: libjpeg-turbo
// keeps the whole image's coefficients in memory for the pass that writes,
// so they stay where they are until the compression ends, and are counted
// when the pass is over, in parts on several threads. A pointer a block
// beside libjpeg's 128 bytes of coefficients.
struct CountingPass {
    JCOEF **blocks;
    size_t count;
    size_t capacity;
    unsigned parts;  // 0: as many as the cores and the MCUs make worth it
};

// Counts made before the compression started (FitJpegTablesToCounts),
// and libjpeg's own start of a pass, which StartPassWithCounts wraps.
struct GivenCounts {
    const SymbolCounts *counts;
    void (*libjpegStartPass)(j_compress_ptr, boolean);
};

int BitCount(int value) {
    if (value < 0) value = -value;
    return value == 0 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(value));
}

void Fail(j_compress_ptr info) {
    info->err->msg_code = JERR_BAD_DCT_COEF;
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
}

// The block's non-zero AC coefficients as bits in zigzag order, bit k for
// coefficient k; two halves, as a 32-bit build shifts them faster.
void NonZeroBits(const JCOEF *block, uint32_t *low, uint32_t *high) {
    uint32_t lo = 0, hi = 0;
    for (int k = 1; k < 32; ++k) lo |= static_cast<uint32_t>(block[jpeg_natural_order[k]] != 0) << k;
    for (int k = 32; k < 64; ++k) hi |= static_cast<uint32_t>(block[jpeg_natural_order[k]] != 0) << (k - 32);
    *low = lo;
    *high = hi;
}

void CountDc(int difference, long dc[], bool *outOfRange) {
    const int dcBits = BitCount(difference);
    if (dcBits > kMostCoefficientBits + 1) {
        *outOfRange = true;
        return;
    }
    ++dc[dcBits];
}

// As libjpeg's htest_one_block: the DC difference's size (unless the DC
// value the block follows is not known yet), then a (zero run, size)
// symbol for each non-zero AC coefficient, runs of more than 15 zeros as
// that many ZRL symbols first, and an end of block unless the last
// coefficient is non-zero.
void CountBlock(const JCOEF *block, int lastDc, bool countDc, long dc[], long ac[], bool *outOfRange) {
    if (countDc) CountDc(block[0] - lastDc, dc, outOfRange);
    uint32_t halves[2];
    NonZeroBits(block, &halves[0], &halves[1]);
    int previous = 0;
    for (int half = 0; half < 2; ++half) {
        for (uint32_t bits = halves[half]; bits != 0; bits &= bits - 1) {
            const int k = half * 32 + __builtin_ctz(bits);
            int run = k - previous - 1;
            previous = k;
            for (; run > 15; run -= 16) ++ac[0xF0];
            const int size = BitCount(block[jpeg_natural_order[k]]);
            if (size > kMostCoefficientBits) *outOfRange = true;
            ++ac[(run << 4) + size];
        }
    }
    if (previous < 63) ++ac[0];
}

boolean KeepMcu(j_compress_ptr info, JBLOCKROW *blocks) {
    auto *pass = static_cast<CountingPass *>(info->client_data);
    if (pass->count + info->blocks_in_MCU > pass->capacity) Fail(info);  // more MCUs than the scan has
    for (int b = 0; b < info->blocks_in_MCU; ++b) pass->blocks[pass->count++] = blocks[b][0];
    return TRUE;
}

// The MCUs from `first` to `end`, each block's DC difference from the
// block of its component before it (the first MCU's from the MCU before
// it, or from 0).
void CountMcus(j_compress_ptr info, const CountingPass &pass, size_t first, size_t end, SymbolCounts *counts) {
    const int perMcu = info->blocks_in_MCU;
    int lastDc[MAX_COMPS_IN_SCAN] = {};
    if (first > 0)
        for (int b = 0; b < perMcu; ++b) lastDc[info->MCU_membership[b]] = pass.blocks[(first - 1) * perMcu + b][0];
    for (size_t m = first; m < end; ++m) {
        for (int b = 0; b < perMcu; ++b) {
            const int c = info->MCU_membership[b];
            const jpeg_component_info *component = info->cur_comp_info[c];
            const JCOEF *block = pass.blocks[m * perMcu + b];
            CountBlock(block, lastDc[c], true, counts->dc[component->dc_tbl_no], counts->ac[component->ac_tbl_no],
                       &counts->outOfRange);
            lastDc[c] = block[0];
        }
    }
}

// Counts in parts at once, added together: the same sums as one count
// from the start.
void CountAll(j_compress_ptr info, const CountingPass &pass, SymbolCounts *total) {
    const size_t mcus = pass.count / static_cast<size_t>(info->blocks_in_MCU);
    const size_t parts = pass.parts != 0 ? std::min<size_t>(pass.parts, std::max<size_t>(mcus, 1))
                                         : std::max<size_t>(1, std::min<size_t>({MostParallelParts(),
                                                                                 kMostCountingThreads,
                                                                                 mcus / kLeastMcusAPart}));
    std::vector<SymbolCounts> counts(parts, SymbolCounts{});
    RunParts(static_cast<unsigned>(parts), [&](unsigned p) {
        CountMcus(info, pass, mcus * p / parts, mcus * (p + 1) / parts, &counts[p]);
    });
    *total = SymbolCounts{};
    for (const SymbolCounts &part : counts) AddJpegSymbolCounts(part, total);
}

JHUFF_TBL *TableAt(j_compress_ptr info, JHUFF_TBL **slot) {
    if (*slot == nullptr) *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(info));
    return *slot;
}

// As libjpeg's finish_pass_gather: each table in use built once, from its
// counts (which building it overwrites).
void BuildTablesFrom(j_compress_ptr info, SymbolCounts *counts) {
    if (counts->outOfRange) Fail(info);
    bool builtDc[NUM_HUFF_TBLS] = {}, builtAc[NUM_HUFF_TBLS] = {};
    for (int c = 0; c < info->comps_in_scan; ++c) {
        const int dc = info->cur_comp_info[c]->dc_tbl_no, ac = info->cur_comp_info[c]->ac_tbl_no;
        if (!builtDc[dc]) jpeg_gen_optimal_table(info, TableAt(info, &info->dc_huff_tbl_ptrs[dc]), counts->dc[dc]);
        if (!builtAc[ac]) jpeg_gen_optimal_table(info, TableAt(info, &info->ac_huff_tbl_ptrs[ac]), counts->ac[ac]);
        builtDc[dc] = builtAc[ac] = true;
    }
}

void BuildTables(j_compress_ptr info) {
    const auto *pass = static_cast<CountingPass *>(info->client_data);
    info->client_data = nullptr;
    std::unique_ptr<SymbolCounts> counts(new SymbolCounts);
    CountAll(info, *pass, counts.get());
    BuildTablesFrom(info, counts.get());
}

// The given counts are copied into memory of the compression's own, as
// building the tables overwrites them.
void BuildTablesFromGiven(j_compress_ptr info) {
    const auto *given = static_cast<const GivenCounts *>(info->client_data);
    info->client_data = nullptr;
    auto *counts = static_cast<SymbolCounts *>(
        (*info->mem->alloc_large)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, sizeof(SymbolCounts)));
    *counts = *given->counts;
    BuildTablesFrom(info, counts);
}

// Restart intervals reset the DC prediction; progressive and arithmetic
// coding count otherwise: those keep libjpeg's own pass.
bool CountsQuickly(const jpeg_compress_struct &info) {
    return info.optimize_coding && !info.progressive_mode && !info.arith_code && info.restart_interval == 0 &&
           info.num_scans == 1 && info.client_data == nullptr;
}

// Once the scan's MCUs are known (after libjpeg's start of a pass).
CountingPass *StartCountingPass(j_compress_ptr info, unsigned parts) {
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(info);
    auto *pass = static_cast<CountingPass *>((*info->mem->alloc_small)(common, JPOOL_IMAGE, sizeof(CountingPass)));
    *pass = CountingPass{};
    pass->capacity = static_cast<size_t>(info->MCUs_per_row) * info->MCU_rows_in_scan * info->blocks_in_MCU;
    pass->parts = parts;
    pass->blocks = static_cast<JCOEF **>((*info->mem->alloc_large)(common, JPOOL_IMAGE, pass->capacity * sizeof(JCOEF *)));
    info->client_data = pass;
    info->entropy->finish_pass = BuildTables;
    return pass;
}

boolean SkipMcu(j_compress_ptr, JBLOCKROW *) { return TRUE; }

// The counting pass, inside jpeg_finish_compress, looks at nothing and
// builds the tables from the given counts; the pass that writes is
// libjpeg's own.
void StartPassWithCounts(j_compress_ptr info, boolean gatherStatistics) {
    const auto *given = static_cast<const GivenCounts *>(info->client_data);
    info->entropy->start_pass = given->libjpegStartPass;
    (*info->entropy->start_pass)(info, gatherStatistics);
    if (!gatherStatistics) {
        info->client_data = nullptr;
        return;
    }
    info->entropy->encode_mcu = SkipMcu;
    info->entropy->finish_pass = BuildTablesFromGiven;
}

}  // namespace

void CountJpegBlock(const JCOEF *block, int lastDc, bool countDc, int dcTable, int acTable, JpegSymbolCounts *counts) {
    CountBlock(block, lastDc, countDc, counts->dc[dcTable], counts->ac[acTable], &counts->outOfRange);
}

void CountJpegDc(int difference, int dcTable, JpegSymbolCounts *counts) {
    CountDc(difference, counts->dc[dcTable], &counts->outOfRange);
}

void AddJpegSymbolCounts(const JpegSymbolCounts &part, JpegSymbolCounts *total) {
    for (int t = 0; t < NUM_HUFF_TBLS; ++t)
        for (int s = 0; s < 257; ++s) {
            total->dc[t][s] += part.dc[t][s];
            total->ac[t][s] += part.ac[t][s];
        }
    total->outOfRange = total->outOfRange || part.outOfRange;
}

bool FitJpegTablesToCounts(j_compress_ptr info, const JpegSymbolCounts *counts) {
    if (!CountsQuickly(*info)) return false;
    auto *given = static_cast<GivenCounts *>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, sizeof(GivenCounts)));
    given->counts = counts;
    given->libjpegStartPass = info->entropy->start_pass;
    info->client_data = given;
    info->entropy->start_pass = StartPassWithCounts;
    return true;
}

void CountJpegSymbolsQuickly(j_compress_ptr info, unsigned parts) {
    if (!CountsQuickly(*info)) return;
    StartCountingPass(info, parts);
    // libjpeg's next start_pass, for the pass that writes, puts its own
    // coder back.
    info->entropy->encode_mcu = KeepMcu;
}
