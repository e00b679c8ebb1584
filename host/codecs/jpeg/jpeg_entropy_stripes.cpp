#define JPEG_INTERNALS  // the coefficient controller, whose output pass is taken here
#include "host/codecs/jpeg/jpeg_entropy_stripes.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>

#include "host/codecs/jpeg/jpeg_session.h"
#include "host/codecs/shared/parallel_work.h"

extern "C" {
// libjpeg's own, outside its public header: the zigzag order.
extern const int jpeg_natural_order[];
}

namespace {

// Coefficient magnitudes libjpeg codes from an 8-bit image, in bits; a DC
// difference may take one more. The counting pass fails on larger ones
// first, so none should come here; they fail here the same way.
constexpr int kMostCoefficientBits = 10;

// A Huffman table as codes and their lengths, symbol by symbol.
struct CodeTable {
    uint32_t code[256];
    uint8_t size[256];
};

// As libjpeg's jpeg_make_c_derived_tbl: codes given in the table's order,
// one more each, doubled from one length to the next.
void MakeCodeTable(const JHUFF_TBL &table, CodeTable *out) {
    memset(out, 0, sizeof *out);
    uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length, code <<= 1)
        for (int i = 0; i < table.bits[length]; ++i, ++k) {
            out->code[table.huffval[k]] = code++;
            out->size[table.huffval[k]] = static_cast<uint8_t>(length);
        }
}

// Bytes left as they are until written: a part's bits and its stuffed
// bytes, megabytes that zeroing first would only slow.
class Buffer {
public:
    uint8_t *data() { return bytes_.get(); }
    const uint8_t *data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    void Resize(size_t size) {
        if (size > capacity_) Reserve(std::max(size, capacity_ * 2));
        size_ = size;
    }
    void Reserve(size_t capacity) {
        if (capacity <= capacity_) return;
        std::unique_ptr<uint8_t[]> larger(new uint8_t[capacity]);
        if (size_ > 0) memcpy(larger.get(), bytes_.get(), size_);
        bytes_.swap(larger);
        capacity_ = capacity;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0, capacity_ = 0;
};

// Bits, most significant first, with no stuffing: that comes when the
// stripes are joined, as a 0xFF byte may straddle two of them.
class RawBits {
public:
    explicit RawBits(size_t expectedBytes) { bytes_.Reserve(expectedBytes + 8); }

    // `count` at most 27: a code of up to 16 bits and its 11 value bits.
    void Put(uint32_t value, int count) {
        held_ = (held_ << count) | value;
        heldCount_ += count;
        if (heldCount_ < 32) return;
        heldCount_ -= 32;
        const size_t at = bytes_.size();
        bytes_.Resize(at + 4);
        const uint32_t word = static_cast<uint32_t>(held_ >> heldCount_);
        uint8_t *out = bytes_.data() + at;
        out[0] = static_cast<uint8_t>(word >> 24);
        out[1] = static_cast<uint8_t>(word >> 16);
        out[2] = static_cast<uint8_t>(word >> 8);
        out[3] = static_cast<uint8_t>(word);
    }

    // The bits put, in bytes, the last one filled with zeros, and one byte
    // of zeros more, so that a byte may always be read past the last;
    // *count: how many bits.
    void Finish(Buffer *bytes, uint64_t *count) {
        *count = uint64_t{bytes_.size()} * 8 + static_cast<unsigned>(heldCount_);
        for (int left = heldCount_; left > 0; left -= 8) {
            bytes_.Resize(bytes_.size() + 1);
            bytes_.data()[bytes_.size() - 1] =
                static_cast<uint8_t>(left >= 8 ? held_ >> (left - 8) : held_ << (8 - left));
        }
        bytes_.Resize(bytes_.size() + 1);
        bytes_.data()[bytes_.size() - 1] = 0;
        std::swap(*bytes, bytes_);
    }

private:
    uint64_t held_ = 0;
    int heldCount_ = 0;
    Buffer bytes_;
};

int BitCount(unsigned magnitude) { return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude); }

// A value's size and its bits as the format codes them: a negative value
// as its magnitude's complement.
struct Coded {
    int size;
    uint32_t bits;
};

Coded Code(int value) {
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    const int size = BitCount(magnitude);
    const unsigned bits = static_cast<unsigned>(value < 0 ? value - 1 : value);
    return {size, size == 0 ? 0u : bits & ((1u << size) - 1)};
}

// The block's non-zero AC coefficients as bits in zigzag order, bit k for
// coefficient k; two halves, as a 32-bit build shifts them faster.
void NonZeroBits(const JCOEF *block, uint32_t halves[2]) {
    uint32_t low = 0, high = 0;
    for (int k = 1; k < 32; ++k) low |= static_cast<uint32_t>(block[jpeg_natural_order[k]] != 0) << k;
    for (int k = 32; k < 64; ++k) high |= static_cast<uint32_t>(block[jpeg_natural_order[k]] != 0) << (k - 32);
    halves[0] = low;
    halves[1] = high;
}

// As libjpeg's encode_one_block: the DC difference's size and bits, then
// each non-zero AC coefficient in zigzag order as a (zero run, size)
// symbol and its bits, runs of more than 15 zeros first as that many ZRL
// symbols, and an end of block unless the last coefficient is non-zero.
void CodeBlock(const JCOEF *block, int lastDc, const CodeTable &dc, const CodeTable &ac, RawBits *bits,
               bool *outOfRange) {
    const Coded difference = Code(block[0] - lastDc);
    if (difference.size > kMostCoefficientBits + 1) *outOfRange = true;
    bits->Put((dc.code[difference.size] << difference.size) | difference.bits, dc.size[difference.size] + difference.size);
    uint32_t halves[2];
    NonZeroBits(block, halves);
    int previous = 0;
    for (int half = 0; half < 2; ++half)
        for (uint32_t nonZero = halves[half]; nonZero != 0; nonZero &= nonZero - 1) {
            const int k = half * 32 + __builtin_ctz(nonZero);
            int run = k - previous - 1;
            previous = k;
            for (; run > 15; run -= 16) bits->Put(ac.code[0xF0], ac.size[0xF0]);
            const Coded coefficient = Code(block[jpeg_natural_order[k]]);
            if (coefficient.size > kMostCoefficientBits) *outOfRange = true;
            const int symbol = (run << 4) + coefficient.size;
            bits->Put((ac.code[symbol] << coefficient.size) | coefficient.bits, ac.size[symbol] + coefficient.size);
        }
    if (previous < DCTSIZE2 - 1) bits->Put(ac.code[0], ac.size[0]);
}

// The scan as libjpeg's output pass walks it (jctrans.c's compress_output).
struct ScanComponent {
    JBLOCKARRAY blockRows;
    int mcuWidth, mcuHeight, lastColumnWidth, lastRowHeight;
    const CodeTable *dc, *ac;
};

struct Scan {
    ScanComponent component[MAX_COMPS_IN_SCAN];
    int components, blocksPerMcu;
    int membership[C_MAX_BLOCKS_IN_MCU];
    JDIMENSION mcusPerRow, mcuRows;
};

// The MCU's blocks in the order libjpeg hands them to its coder: the real
// ones, then, past the right or bottom edge, dummy blocks of zero AC and
// the DC of the block before (`dummies`, whose AC stays zero). Returns
// how many.
int McuBlocks(const Scan &scan, JDIMENSION row, JDIMENSION column, JBLOCK *dummies, const JCOEF **blocks) {
    int b = 0;
    for (int c = 0; c < scan.components; ++c) {
        const ScanComponent &component = scan.component[c];
        const JDIMENSION start = column * static_cast<JDIMENSION>(component.mcuWidth);
        const int real = column + 1 < scan.mcusPerRow ? component.mcuWidth : component.lastColumnWidth;
        for (int y = 0; y < component.mcuHeight; ++y) {
            int x = 0;
            if (row + 1 < scan.mcuRows || y < component.lastRowHeight) {
                const JBLOCKROW blockRow = component.blockRows[row * static_cast<JDIMENSION>(component.mcuHeight) + y];
                for (; x < real; ++x) blocks[b++] = blockRow[start + x];
            }
            for (; x < component.mcuWidth; ++x, ++b) {
                dummies[b][0] = blocks[b - 1][0];
                blocks[b] = dummies[b];
            }
        }
    }
    return b;
}

// What a stripe codes, MCU rows `firstRow` to `endRow`, and its bits; then
// its place in the image's bits and those bits stuffed.
struct Part {
    JDIMENSION firstRow = 0, endRow = 0;
    Buffer bits;
    uint64_t bitCount = 0, firstBit = 0;
    Buffer stuffed;
    bool outOfRange = false, outOfMemory = false;
};

void CodePart(const Scan &scan, Part *part) {
    JBLOCK dummies[C_MAX_BLOCKS_IN_MCU] = {};
    const JCOEF *blocks[C_MAX_BLOCKS_IN_MCU];
    int lastDc[MAX_COMPS_IN_SCAN] = {};  // the image's first block follows 0
    if (part->firstRow > 0) {
        const int count = McuBlocks(scan, part->firstRow - 1, scan.mcusPerRow - 1, dummies, blocks);
        for (int b = 0; b < count; ++b) lastDc[scan.membership[b]] = blocks[b][0];
    }
    // Some 4 bytes a block in a photo at quality 80, 8 at 90: room for
    // 8, grown when more come.
    const size_t mcus = size_t{part->endRow - part->firstRow} * scan.mcusPerRow;
    RawBits bits(mcus * static_cast<size_t>(scan.blocksPerMcu) * 8);
    for (JDIMENSION row = part->firstRow; row < part->endRow; ++row)
        for (JDIMENSION column = 0; column < scan.mcusPerRow; ++column) {
            const int count = McuBlocks(scan, row, column, dummies, blocks);
            for (int b = 0; b < count; ++b) {
                const ScanComponent &component = scan.component[scan.membership[b]];
                int &dc = lastDc[scan.membership[b]];
                CodeBlock(blocks[b], dc, *component.dc, *component.ac, &bits, &part->outOfRange);
                dc = blocks[b][0];
            }
        }
    bits.Finish(&part->bits, &part->bitCount);
}

// Bit `at` of the image's bits, from part `p` on; past the last, the ones
// that fill the last byte.
int BitAt(const std::vector<Part> &parts, size_t p, uint64_t at) {
    for (; p < parts.size(); ++p) {
        const Part &part = parts[p];
        if (at >= part.firstBit + part.bitCount) continue;
        const uint64_t local = at - part.firstBit;
        return (part.bits.data()[local >> 3] >> (7 - (local & 7))) & 1;
    }
    return 1;
}

// The image's bytes whose first bit is in the part, stuffed: a byte
// wholly in it shifted from its bytes, one that runs past its end bit by
// bit.
void StuffPart(const std::vector<Part> &parts, size_t p, Part *part) {
    const uint64_t end = part->firstBit + part->bitCount;
    part->stuffed.Resize(static_cast<size_t>(part->bitCount / 8 + 2) * 2);  // every byte 0xFF at the most
    uint8_t *out = part->stuffed.data();
    const uint8_t *bits = part->bits.data();
    for (uint64_t byte = (part->firstBit + 7) / 8; byte * 8 < end; ++byte) {
        uint8_t value = 0;
        if (byte * 8 + 8 <= end) {
            const uint64_t local = byte * 8 - part->firstBit;
            const size_t at = static_cast<size_t>(local >> 3);
            const int shift = static_cast<int>(local & 7);
            value = static_cast<uint8_t>(shift == 0 ? bits[at] : (bits[at] << shift) | (bits[at + 1] >> (8 - shift)));
        } else {
            for (int i = 0; i < 8; ++i) value = static_cast<uint8_t>((value << 1) | BitAt(parts, p, byte * 8 + i));
        }
        *out++ = value;
        if (value == 0xFF) *out++ = 0;
    }
    part->stuffed.Resize(static_cast<size_t>(out - part->stuffed.data()));
}

// Out of memory is noted in the part.
template <typename Work>
void Guarded(Part *part, Work work) {
    try {
        work();
    } catch (const std::bad_alloc &) {
        part->outOfMemory = true;
    }
}

// Every part coded at once; then each one's place in the image's bits,
// which takes the lengths of all before it; then every part stuffed at
// once, unless one failed.
void CodeAndStuff(const Scan &scan, std::vector<Part> *parts) {
    const unsigned count = static_cast<unsigned>(parts->size());
    RunParts(count, [&](unsigned p) { Guarded(&(*parts)[p], [&] { CodePart(scan, &(*parts)[p]); }); });
    uint64_t firstBit = 0;
    for (Part &part : *parts) {
        if (part.outOfRange || part.outOfMemory) return;
        part.firstBit = firstBit;
        firstBit += part.bitCount;
    }
    RunParts(count, [&](unsigned p) { Guarded(&(*parts)[p], [&] { StuffPart(*parts, p, &(*parts)[p]); }); });
}

// Through libjpeg's destination, which is never left full (its marker
// writer puts a byte before it looks).
void WriteOut(j_compress_ptr info, const uint8_t *bytes, size_t size) {
    jpeg_destination_mgr *destination = info->dest;
    while (size > 0) {
        const size_t now = std::min(size, destination->free_in_buffer);
        memcpy(destination->next_output_byte, bytes, now);
        destination->next_output_byte += now;
        destination->free_in_buffer -= now;
        bytes += now;
        size -= now;
        if (destination->free_in_buffer == 0 && !(*destination->empty_output_buffer)(info))
            FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_CANT_SUSPEND);
    }
}

// The scan as libjpeg set it up for its output pass, its tables fitted.
Scan ScanOf(j_compress_ptr info, JBLOCKARRAY const *blockRows, CodeTable *dcTables, CodeTable *acTables) {
    Scan scan = {};
    scan.components = info->comps_in_scan;
    scan.blocksPerMcu = info->blocks_in_MCU;
    scan.mcusPerRow = info->MCUs_per_row;
    scan.mcuRows = info->MCU_rows_in_scan;
    for (int b = 0; b < info->blocks_in_MCU; ++b) scan.membership[b] = info->MCU_membership[b];
    for (int c = 0; c < scan.components; ++c) {
        const jpeg_component_info &scanned = *info->cur_comp_info[c];
        ScanComponent &component = scan.component[c];
        component.blockRows = blockRows[scanned.component_index];
        component.mcuWidth = scanned.MCU_width;
        component.mcuHeight = scanned.MCU_height;
        component.lastColumnWidth = scanned.last_col_width;
        component.lastRowHeight = scanned.last_row_height;
        MakeCodeTable(*info->dc_huff_tbl_ptrs[scanned.dc_tbl_no], &dcTables[c]);
        MakeCodeTable(*info->ac_huff_tbl_ptrs[scanned.ac_tbl_no], &acTables[c]);
        component.dc = &dcTables[c];
        component.ac = &acTables[c];
    }
    return scan;
}

// The scan's coded data, made in parts, joined, and written.
void WriteScan(j_compress_ptr info, JBLOCKARRAY const *blockRows, unsigned stripes) {
    CodeTable dcTables[MAX_COMPS_IN_SCAN], acTables[MAX_COMPS_IN_SCAN];
    const Scan scan = ScanOf(info, blockRows, dcTables, acTables);
    bool outOfRange = false, outOfMemory = false;
    try {
        const size_t count = std::max<size_t>(1, std::min<size_t>(stripes, scan.mcuRows));
        std::vector<Part> parts(count);
        for (size_t p = 0; p < count; ++p) {
            parts[p].firstRow = static_cast<JDIMENSION>(uint64_t{scan.mcuRows} * p / count);
            parts[p].endRow = static_cast<JDIMENSION>(uint64_t{scan.mcuRows} * (p + 1) / count);
        }
        CodeAndStuff(scan, &parts);
        for (const Part &part : parts) {
            outOfRange = outOfRange || part.outOfRange;
            outOfMemory = outOfMemory || part.outOfMemory;
        }
        if (!outOfRange && !outOfMemory)
            for (const Part &part : parts) WriteOut(info, part.stuffed.data(), part.stuffed.size());
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    if (outOfRange) FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_BAD_DCT_COEF);
    if (outOfMemory) FailJpeg(reinterpret_cast<j_common_ptr>(info), JERR_OUT_OF_MEMORY);
}

// In place of libjpeg's coefficient controller once the coefficients are
// written: the counting pass, whose counts were given, is skipped, and the
// output pass writes the whole scan on its first MCU row. A controller
// first in the struct, so that libjpeg's pointer to it is a pointer to the
// whole.
struct StripedOutput {
    jpeg_c_coef_controller base;
    JBLOCKARRAY const *blockRows;
    unsigned stripes;
    JDIMENSION rowsDone;
};

void StartPass(j_compress_ptr info, J_BUF_MODE) { reinterpret_cast<StripedOutput *>(info->coef)->rowsDone = 0; }

boolean CompressRow(j_compress_ptr info, JSAMPIMAGE) {
    auto *output = reinterpret_cast<StripedOutput *>(info->coef);
    if (output->rowsDone++ == 0 && info->master->is_last_pass) WriteScan(info, output->blockRows, output->stripes);
    return TRUE;
}

}  // namespace

void WriteJpegEntropyInStripes(j_compress_ptr info, JBLOCKARRAY const *blockRows, unsigned stripes) {
    auto *output = static_cast<StripedOutput *>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, sizeof(StripedOutput)));
    output->base.start_pass = StartPass;
    output->base.compress_data = CompressRow;
    output->blockRows = blockRows;
    output->stripes = stripes;
    output->rowsDone = 0;
    info->coef = &output->base;
}
