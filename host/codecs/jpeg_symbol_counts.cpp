#define JPEG_INTERNALS  // libjpeg's entropy coder, whose counting pass is replaced here
#include "host/codecs/jpeg_symbol_counts.h"

#include <stdint.h>
#include <string.h>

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

struct SymbolCounts {
    long dc[NUM_HUFF_TBLS][257];  // 257: what jpeg_gen_optimal_table reads
    long ac[NUM_HUFF_TBLS][257];
    int lastDc[MAX_COMPS_IN_SCAN];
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

// As libjpeg's htest_one_block: the DC difference's size, then a
// (zero run, size) symbol for each non-zero AC coefficient, runs of more
// than 15 zeros as that many ZRL symbols first, and an end of block unless
// the last coefficient is non-zero.
void CountBlock(j_compress_ptr info, const JCOEF *block, int lastDc, long dc[], long ac[]) {
    const int dcBits = BitCount(block[0] - lastDc);
    if (dcBits > kMostCoefficientBits + 1) Fail(info);
    ++dc[dcBits];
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
            if (size > kMostCoefficientBits) Fail(info);
            ++ac[(run << 4) + size];
        }
    }
    if (previous < 63) ++ac[0];
}

boolean CountMcu(j_compress_ptr info, JBLOCKROW *blocks) {
    auto *counts = static_cast<SymbolCounts *>(info->client_data);
    for (int b = 0; b < info->blocks_in_MCU; ++b) {
        const int c = info->MCU_membership[b];
        const jpeg_component_info *component = info->cur_comp_info[c];
        CountBlock(info, blocks[b][0], counts->lastDc[c], counts->dc[component->dc_tbl_no],
                   counts->ac[component->ac_tbl_no]);
        counts->lastDc[c] = blocks[b][0][0];
    }
    return TRUE;
}

JHUFF_TBL *TableAt(j_compress_ptr info, JHUFF_TBL **slot) {
    if (*slot == nullptr) *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(info));
    return *slot;
}

// As libjpeg's finish_pass_gather: each table in use built once, from its
// counts (which building it overwrites).
void BuildTables(j_compress_ptr info) {
    auto *counts = static_cast<SymbolCounts *>(info->client_data);
    bool builtDc[NUM_HUFF_TBLS] = {}, builtAc[NUM_HUFF_TBLS] = {};
    for (int c = 0; c < info->comps_in_scan; ++c) {
        const int dc = info->cur_comp_info[c]->dc_tbl_no, ac = info->cur_comp_info[c]->ac_tbl_no;
        if (!builtDc[dc]) jpeg_gen_optimal_table(info, TableAt(info, &info->dc_huff_tbl_ptrs[dc]), counts->dc[dc]);
        if (!builtAc[ac]) jpeg_gen_optimal_table(info, TableAt(info, &info->ac_huff_tbl_ptrs[ac]), counts->ac[ac]);
        builtDc[dc] = builtAc[ac] = true;
    }
    info->client_data = nullptr;
}

}  // namespace

void CountJpegSymbolsQuickly(j_compress_ptr info) {
    // Restart intervals reset the DC prediction; progressive and
    // arithmetic coding count otherwise: those keep libjpeg's own pass.
    if (!info->optimize_coding || info->progressive_mode || info->arith_code || info->restart_interval != 0 ||
        info->num_scans != 1 || info->client_data != nullptr)
        return;
    auto *counts = static_cast<SymbolCounts *>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, sizeof(SymbolCounts)));
    memset(counts, 0, sizeof *counts);
    info->client_data = counts;
    // libjpeg's next start_pass, for the pass that writes, puts its own
    // coder back.
    info->entropy->encode_mcu = CountMcu;
    info->entropy->finish_pass = BuildTables;
}
