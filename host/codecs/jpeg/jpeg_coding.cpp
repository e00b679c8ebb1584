#include "host/codecs/jpeg/jpeg_coding.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

namespace {

constexpr int kTableSlots = 4;
constexpr int kWrittenComponents = 3;

bool ValidFactor(int factor) { return factor >= 1 && factor <= MAX_SAMP_FACTOR; }

// Every component names a table the file defined, with sampling factors
// libjpeg can write, and none of them is all zeros (a slot never filled).
bool UsableForColour(const JpegCoding &coding) {
    if (coding.components != kWrittenComponents) return false;
    for (int c = 0; c < kWrittenComponents; ++c) {
        const int table = coding.tableOf[c];
        if (table < 0 || table >= coding.tableCount || table >= kTableSlots || coding.tables[table][0] == 0 ||
            !ValidFactor(coding.horizontal[c]) || !ValidFactor(coding.vertical[c]))
            return false;
    }
    return true;
}

// At scale 100 libjpeg takes each value as it is (at least 1); values past
// 255 need 16-bit tables, so no baseline limit.
void UseTables(j_compress_ptr info, const JpegCoding &coding) {
    for (int slot = 0; slot < coding.tableCount && slot < kTableSlots; ++slot) {
        if (coding.tables[slot][0] == 0) continue;
        unsigned int table[DCTSIZE2];
        for (int i = 0; i < DCTSIZE2; ++i) table[i] = coding.tables[slot][i];
        jpeg_add_quant_table(info, slot, table, 100, FALSE);
    }
    for (int c = 0; c < kWrittenComponents; ++c) {
        info->comp_info[c].quant_tbl_no = coding.tableOf[c];
        info->comp_info[c].h_samp_factor = coding.horizontal[c];
        info->comp_info[c].v_samp_factor = coding.vertical[c];
    }
}

long TableDistance(const JQUANT_TBL &table, const uint16_t (&values)[DCTSIZE2]) {
    long distance = 0;
    for (int i = 0; i < DCTSIZE2; ++i) distance += labs(long{table.quantval[i]} - long{values[i]});
    return distance;
}

// The quality 1 to 100 whose luminance table is nearest the given one.
int NearestQuality(j_compress_ptr info, const uint16_t (&table)[DCTSIZE2]) {
    int best = 0;
    long bestDistance = 0;
    for (int quality = 1; quality <= 100; ++quality) {
        jpeg_set_quality(info, quality, FALSE);
        const long distance = TableDistance(*info->quant_tbl_ptrs[0], table);
        if (best == 0 || distance < bestDistance) best = quality, bestDistance = distance;
    }
    return best;
}

// libjpeg's standard luminance table, at quality 50.
constexpr uint16_t kJpegLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The quality 1 to 100 whose scaled standard table is nearest a JPEG's
// first (luminance) table: the quality ImageMagick, too, reads off a JPEG.
int QualityOfFirstTable(const JpegCoding &coding) {
    if (coding.tableCount < 1 || coding.tables[0][0] == 0) return 0;
    int best = 0;
    long bestDistance = 0;
    for (int quality = 1; quality <= 100; ++quality) {
        const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
        long distance = 0;
        for (int i = 0; i < 64; ++i) {
            const long value = std::clamp((kJpegLuminance[i] * scale + 50) / 100, 1L, 255L);
            distance += labs(value - coding.tables[0][i]);
        }
        if (best == 0 || distance < bestDistance) best = quality, bestDistance = distance;
    }
    return best;
}

}  // namespace

int JpegCoding::LossyQuality() const { return QualityOfFirstTable(*this); }

std::string JpegCoding::OwnMetadata() const {
    return ducky.empty() ? std::string() : "Ducky segment (" + std::to_string(ducky.size()) + " bytes)";
}

std::shared_ptr<const JpegCoding> ReadJpegCoding(const jpeg_decompress_struct &info, std::vector<uint8_t> ducky) {
    auto coding = std::make_shared<JpegCoding>();
    coding->ducky = std::move(ducky);
    for (int slot = 0; slot < kTableSlots; ++slot) {
        const JQUANT_TBL *table = info.quant_tbl_ptrs[slot];
        if (table == nullptr) continue;
        for (int i = 0; i < DCTSIZE2; ++i) coding->tables[slot][i] = table->quantval[i];
        coding->tableCount = slot + 1;
    }
    coding->components = info.num_components < 4 ? info.num_components : 4;
    for (int c = 0; c < coding->components; ++c) {
        coding->horizontal[c] = info.comp_info[c].h_samp_factor;
        coding->vertical[c] = info.comp_info[c].v_samp_factor;
        coding->tableOf[c] = info.comp_info[c].quant_tbl_no;
    }
    return coding;
}

// A grey output's one table: the first component's (a grey JPEG's own,
// a colour one's luminance table), where the file defined it.
bool UseTableForGrey(j_compress_ptr info, const JpegCoding &coding) {
    const int table = coding.components >= 1 ? coding.tableOf[0] : -1;
    if (table < 0 || table >= coding.tableCount || table >= kTableSlots || coding.tables[table][0] == 0) return false;
    unsigned int values[DCTSIZE2];
    for (int i = 0; i < DCTSIZE2; ++i) values[i] = coding.tables[table][i];
    jpeg_add_quant_table(info, 0, values, 100, FALSE);
    info->comp_info[0].quant_tbl_no = 0;
    return true;
}

bool UseJpegCoding(j_compress_ptr info, const JpegCoding *coding) {
    if (coding == nullptr) return false;
    if (info->num_components == 1 && UseTableForGrey(info, *coding)) return true;
    if (info->num_components == kWrittenComponents && UsableForColour(*coding)) {
        UseTables(info, *coding);
        return true;
    }
    if (coding->tableCount < 1 || coding->tables[0][0] == 0) return false;
    UseJpegQuality(info, NearestQuality(info, coding->tables[0]));
    return true;
}

void UseJpegQuality(j_compress_ptr info, int quality) {
    jpeg_set_quality(info, quality, TRUE);
    // As ImageMagick: no chroma subsampling from quality 90 up.
    if (quality >= 90)
        for (int c = 0; c < info->num_components; ++c)
            info->comp_info[c].h_samp_factor = info->comp_info[c].v_samp_factor = 1;
}
