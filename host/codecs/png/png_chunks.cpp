#include "host/codecs/png/png_chunks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/codecs/metadata/comments.h"
#include "host/codecs/metadata/latin1.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/metadata/photoshop_resources.h"
#include "host/codecs/png/png_chunk_writer.h"
#include "host/codecs/png/png_raw_profile.h"

namespace {

// ImageMagick compresses text of 128 bytes or more, and writes shorter
// text as it is.
constexpr size_t kCompressFrom = 128;
constexpr size_t kMostKeywordBytes = 79;
const char kDefaultProfileName[] = "ICC Profile";
const char kXmpKeyword[] = "XML:com.adobe.xmp";

const RawChunk *FindColourChunk(const ImageMetadata &metadata, const char *type) {
    for (const RawChunk &chunk : metadata.colourChunks)
        if (std::memcmp(chunk.type, type, 4) == 0) return &chunk;
    return nullptr;
}

// A keyword as PNG allows it: 1 to 79 Latin-1 characters, printable, with
// no space at either end nor two in a row.
bool KeywordInLatin1(const std::string &utf8, std::string *keyword) {
    if (!Utf8ToLatin1(utf8, keyword) || keyword->empty() || keyword->size() > kMostKeywordBytes) return false;
    if (keyword->front() == ' ' || keyword->back() == ' ' || keyword->find("  ") != std::string::npos) return false;
    for (char c : *keyword) {
        const uint8_t byte = static_cast<uint8_t>(c);
        if (byte < 32 || (byte > 126 && byte < 161)) return false;
    }
    return true;
}

bool PutProfile(const ImageMetadata &metadata, std::vector<uint8_t> *out) {
    std::string name;
    if (!KeywordInLatin1(metadata.iccProfileName, &name)) name = kDefaultProfileName;
    std::vector<uint8_t> data;
    PutZeroEnded(&data, name);
    data.push_back(0);  // deflate
    if (!Deflated(metadata.iccProfile.data(), metadata.iccProfile.size(), &data)) return false;
    PutChunk(out, "iCCP", data);
    return true;
}

// PNG's text ends at a zero byte; a comment that carries one (JPEG
// comments often end in one) is cut there.
std::string UpToZero(const std::string &text) { return text.substr(0, text.find('\0')); }

// The text deflated when it is long enough to gain by it, as ImageMagick
// decides; false when it stays as it is.
bool DeflatedText(const std::string &text, std::vector<uint8_t> *packed) {
    return text.size() >= kCompressFrom &&
           Deflated(reinterpret_cast<const uint8_t *>(text.data()), text.size(), packed);
}

// tEXt or zTXt when the text is Latin-1, iTXt (compressed alike) otherwise.
void PutText(const std::string &keyword, const std::string &utf8, std::vector<uint8_t> *out) {
    const std::string text = UpToZero(utf8);
    std::string latin1;
    const bool inLatin1 = Utf8ToLatin1(text, &latin1);
    const std::string &stored = inLatin1 ? latin1 : text;
    std::vector<uint8_t> data, packed;
    PutZeroEnded(&data, keyword);
    const bool compressed = DeflatedText(stored, &packed);
    if (!inLatin1) data.insert(data.end(), {static_cast<uint8_t>(compressed), 0, 0, 0});  // no language, no translation
    else if (compressed) data.push_back(0);  // deflate
    if (compressed) data.insert(data.end(), packed.begin(), packed.end());
    else data.insert(data.end(), stored.begin(), stored.end());
    PutChunk(out, !inLatin1 ? "iTXt" : compressed ? "zTXt" : "tEXt", data);
}

void PutXmp(const std::string &packet, std::vector<uint8_t> *out) {
    const std::string xmp = UpToZero(packet);
    std::vector<uint8_t> data;
    PutZeroEnded(&data, kXmpKeyword);
    data.insert(data.end(), {0, 0, 0, 0});  // uncompressed, as the XMP packet's own rules ask
    data.insert(data.end(), xmp.begin(), xmp.end());
    PutChunk(out, "iTXt", data);
}

// Pixels per metre for pHYs; per inch rounded as ImageMagick rounds it.
uint32_t PerMetre(uint32_t v, ResolutionUnit unit) {
    if (unit == ResolutionUnit::PerInch) return static_cast<uint32_t>(std::min(v * 100.0 / 2.54 + 0.5, 4294967295.0));
    if (unit == ResolutionUnit::PerCentimetre)
        return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{v} * 100, UINT32_MAX));
    return v;
}

void PutResolution(const Resolution &resolution, std::vector<uint8_t> *out) {
    if (resolution.unit == ResolutionUnit::None || resolution.x == 0 || resolution.y == 0) return;
    const bool aspect = resolution.unit == ResolutionUnit::Aspect;
    std::vector<uint8_t> data;
    PutBigEndian32(&data, aspect ? resolution.x : PerMetre(resolution.x, resolution.unit));
    PutBigEndian32(&data, aspect ? resolution.y : PerMetre(resolution.y, resolution.unit));
    data.push_back(aspect ? 0 : 1);
    PutChunk(out, "pHYs", data);
}

void PutPhotoshop(const std::vector<uint8_t> &resources, std::vector<uint8_t> *out) {
    PutText(RawProfileKeyword("8bim"), RawProfileText("8bim", resources), out);
    std::vector<uint8_t> iptc;
    if (FindIptc(resources, &iptc)) PutText(RawProfileKeyword("iptc"), RawProfileText("iptc", iptc), out);
}

}  // namespace

void PutColourChunks(const ImageMetadata &metadata, const MetadataFit &fit, std::vector<uint8_t> *out) {
    const bool colourChunks = fit.Keeps(kPlaceColourChunks);
    for (const char *type : {"cICP", "cHRM", "gAMA"})
        if (const RawChunk *chunk = FindColourChunk(metadata, type); chunk && colourChunks)
            PutChunk(out, type, chunk->data);
    if (fit.Keeps(kPlaceIccProfile) && PutProfile(metadata, out)) return;
    if (const RawChunk *srgb = FindColourChunk(metadata, "sRGB"); srgb && colourChunks)
        PutChunk(out, "sRGB", srgb->data);
}

void PutSideChunks(const ImageMetadata &metadata, const MetadataFit &fit, std::vector<uint8_t> *out) {
    if (fit.Keeps(kPlaceResolution)) PutResolution(metadata.resolution, out);
    if (fit.Keeps(kPlaceExif)) PutChunk(out, "eXIf", metadata.exif);
    if (fit.Keeps(kPlaceXmp)) PutXmp(metadata.xmp, out);
    // A text item under the XMP packet's keyword (a tEXt or zTXt of it) is
    // left out: written as iTXt it would take the packet's place.
    for (const TextItem &item : metadata.text) {
        std::string keyword;
        if (fit.Keeps(IsComment(item) ? kPlaceComments : kPlaceOtherText) && KeywordInLatin1(item.keyword, &keyword) &&
            keyword != kXmpKeyword)
            PutText(keyword, item.text, out);
    }
    if (fit.Keeps(kPlacePhotoshop)) PutPhotoshop(metadata.photoshop, out);
}
