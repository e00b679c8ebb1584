/*
 * Copies what a decoded PNG carries beside its pixels into one ImageMetadata, mostly through
 * libspng's getters. ReadPngMetadata runs four readers in turn on that object, the dedicated
 * chunks first and the text last. The order matters because a raw profile found in text only fills
 * a place that is still empty, so an iCCP or eXIf chunk read earlier wins over it. Text that has
 * no such place stays an ordinary text item. An absent chunk leaves its field as it was and is not
 * an error.
 */
#include "host/codecs/png/png_metadata_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/codecs/metadata/latin1.h"
#include "host/codecs/metadata/metadata_fit.h"
#include "host/codecs/metadata/photoshop_resources.h"
#include "host/codecs/png/png_chunk_list.h"
#include "host/codecs/png/png_raw_profile.h"

namespace {

const char kXmpKeyword[] = "XML:com.adobe.xmp";

void PutBigEndian32(std::vector<uint8_t> *out, uint32_t v) {
    // Most significant byte first, as PNG stores integers: 45455 (0xB18F) becomes 00 00 B1 8F. The
    // counter is signed so that it can fall below zero and end the loop.
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void AddColourChunk(const char *type, std::vector<uint8_t> data, ImageMetadata *metadata) {
    RawChunk chunk;
    std::memcpy(chunk.type, type, 4);
    chunk.data = std::move(data);
    metadata->colourChunks.push_back(std::move(chunk));
}

void ReadColourChunks(spng_ctx *ctx, ByteSource &png, ImageMetadata *metadata) {
    uint32_t gamma = 0;
    // The integer getters give the values as the chunk stores them, so its data is rebuilt without
    // rounding through floating point.
    if (spng_get_gama_int(ctx, &gamma) == 0) {
        std::vector<uint8_t> data;
        PutBigEndian32(&data, gamma);
        AddColourChunk("gAMA", std::move(data), metadata);
    }
    spng_chrm_int chrm;
    if (spng_get_chrm_int(ctx, &chrm) == 0) {
        std::vector<uint8_t> data;
        // This is the order of the fields in a cHRM chunk, 32 bytes in all; another order would
        // swap the primaries.
        for (uint32_t v : {chrm.white_point_x, chrm.white_point_y, chrm.red_x, chrm.red_y, chrm.green_x,
                           chrm.green_y, chrm.blue_x, chrm.blue_y})
            PutBigEndian32(&data, v);
        AddColourChunk("cHRM", std::move(data), metadata);
    }
    uint8_t intent = 0;
    if (spng_get_srgb(ctx, &intent) == 0) AddColourChunk("sRGB", {intent}, metadata);
    std::vector<uint8_t> cicp;
    // A cICP chunk holds four one-byte fields, so data of any other length is left out.
    if (FindChunkBeforeImageData(png, "cICP", &cicp) && cicp.size() == 4) AddColourChunk("cICP", cicp, metadata);
}

void ReadProfileAndExif(spng_ctx *ctx, ImageMetadata *metadata) {
    spng_iccp iccp;
    if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile_len > 0) {
        metadata->iccProfile.assign(iccp.profile, iccp.profile + iccp.profile_len);
        // The array's size bounds the search for the terminator, so a name that fills the array is
        // not read past its end.
        metadata->iccProfileName.assign(iccp.profile_name, strnlen(iccp.profile_name, sizeof iccp.profile_name));
    }
    spng_exif exif;
    if (spng_get_exif(ctx, &exif) == 0 && exif.length > 0) metadata->exif.assign(exif.data, exif.data + exif.length);
}

void ReadResolution(spng_ctx *ctx, ImageMetadata *metadata) {
    spng_phys phys;
    if (spng_get_phys(ctx, &phys) != 0) return;
    // Unit 1 is the metre. Otherwise the two numbers only tell the shape of a pixel.
    metadata->resolution.unit = phys.unit_specifier == 1 ? ResolutionUnit::PerMetre : ResolutionUnit::Aspect;
    metadata->resolution.x = phys.ppu_x;
    metadata->resolution.y = phys.ppu_y;
}

// A raw profile of a kind the model has a place for goes there, unless the
// file gave that place already (ImageMagick writes the IPTC record both on
// its own and inside the Photoshop resources).
bool TakeRawProfile(const std::string &name, const std::string &text, ImageMetadata *metadata) {
    std::vector<uint8_t> bytes;
    if (!ParseRawProfile(text, &bytes)) return false;
    static const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (name == "8bim" || name == "iptc") {
        // Either may hold the resources or the bare record (PhotoshopResourcesOf);
        // one that holds neither stays a text item, as it was.
        std::vector<uint8_t> resources;
        if (!PhotoshopResourcesOf(bytes, &resources)) return false;
        if (metadata->photoshop.empty()) metadata->photoshop = std::move(resources);
    } else if (name == "exif" || name == "app1") {
        // The size is tested first so that memcmp stays inside the bytes. A 20-byte profile that
        // starts with the header keeps its last 14 bytes.
        const size_t skip = bytes.size() >= 6 && std::memcmp(bytes.data(), kExifHeader, 6) == 0 ? 6 : 0;
        std::vector<uint8_t> exif(bytes.begin() + skip, bytes.end());
        if (metadata->exif.empty() && IsExifBlock(exif)) metadata->exif = std::move(exif);
    } else if (name == "xmp") {
        if (metadata->xmp.empty()) metadata->xmp.assign(bytes.begin(), bytes.end());
    } else if (name == "icc" || name == "icm") {
        // When the place is taken the profile is dropped, yet the result is still true, so the
        // copy does not turn up among the text items.
        if (metadata->iccProfile.empty()) metadata->iccProfile = std::move(bytes);
    } else {
        return false;
    }
    return true;
}

void ReadText(spng_ctx *ctx, ImageMetadata *metadata) {
    uint32_t count = 0;
    // The first call only asks for the count, which sizes the array that the second call fills.
    if (spng_get_text(ctx, nullptr, &count) != 0 || count == 0) return;
    std::vector<spng_text> items(count);
    if (spng_get_text(ctx, items.data(), &count) != 0) return;
    // The Photoshop resources first, so that an IPTC record beside them is
    // known to be a copy whatever the order of the chunks.
    std::stable_partition(items.begin(), items.end(), [](const spng_text &item) {
        return std::strcmp(item.keyword, "Raw profile type 8bim") == 0;
    });
    for (const spng_text &item : items) {
        const std::string keyword(item.keyword, strnlen(item.keyword, sizeof item.keyword));
        std::string text(item.text, strnlen(item.text, item.length));
        // PNG defines tEXt and zTXt as Latin-1 and iTXt as UTF-8, so only the first two are
        // converted.
        if (item.type != SPNG_ITXT) text = Latin1ToUtf8(text);
        if (item.type == SPNG_ITXT && keyword == kXmpKeyword) {
            // This assigns even over a packet from a raw profile, so the iTXt packet wins
            // whichever comes first.
            metadata->xmp = std::move(text);
            continue;
        }
        std::string profileName;
        if (RawProfileName(keyword, &profileName) && TakeRawProfile(profileName, text, metadata)) continue;
        metadata->text.push_back({keyword, std::move(text)});
    }
}

}  // namespace

// Colour chunks and text items are appended, so a second call on the same metadata would list them
// twice.
void ReadPngMetadata(spng_ctx *context, ByteSource &png, ImageMetadata *metadata) {
    ReadProfileAndExif(context, metadata);
    ReadColourChunks(context, png, metadata);
    ReadResolution(context, metadata);
    ReadText(context, metadata);
}
