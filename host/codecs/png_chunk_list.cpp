#include "host/codecs/png_chunk_list.h"

#include <cstring>

#include <zlib.h>

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkFrameBytes = 12;  // length, type, CRC

struct ChunkView {
    size_t start = 0;  // of its length field
    const uint8_t *type = nullptr;
    const uint8_t *data = nullptr;
    size_t length = 0;
};

uint32_t BigEndian32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The chunk at `*at`, advancing past it; false at the end of the file or
// at a chunk that runs past it.
bool NextChunk(const std::vector<uint8_t> &png, size_t *at, ChunkView *chunk) {
    if (*at < kSignatureBytes || png.size() - *at < kChunkFrameBytes) return false;
    const size_t length = BigEndian32(png.data() + *at);
    if (length > png.size() - *at - kChunkFrameBytes) return false;
    chunk->start = *at;
    chunk->type = png.data() + *at + 4;
    chunk->data = png.data() + *at + 8;
    chunk->length = length;
    *at += kChunkFrameBytes + length;
    return true;
}

bool Is(const ChunkView &chunk, const char *type) { return std::memcmp(chunk.type, type, 4) == 0; }

bool CrcRight(const ChunkView &chunk) {
    const uLong crc = crc32(0, chunk.type, static_cast<uInt>(chunk.length + 4));
    return crc == BigEndian32(chunk.data + chunk.length);
}

// Whether a zlib stream inflates to more than `most` bytes (a broken one
// counts as far as it goes).
bool InflatesPast(const uint8_t *data, size_t length, size_t most) {
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) return false;
    uint8_t scratch[16384];
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(length);
    int status = Z_OK;
    while (status == Z_OK && z.total_out <= most) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_out == sizeof scratch) break;  // no progress: input ended
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    const bool past = z.total_out > most;
    inflateEnd(&z);
    return past;
}

// Where the compressed part of a chunk starts, or 0 when it is stored as it is.
size_t CompressedFrom(const ChunkView &chunk) {
    const uint8_t *end = chunk.data + chunk.length;
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(chunk.data, 0, chunk.length));
    if (nul == nullptr) return 0;
    if (Is(chunk, "iCCP") || Is(chunk, "zTXt")) return nul + 2 <= end ? static_cast<size_t>(nul + 2 - chunk.data) : 0;
    if (!Is(chunk, "iTXt") || nul + 3 > end || nul[1] == 0) return 0;
    const uint8_t *p = nul + 3;
    for (int field = 0; field < 2; ++field) {  // language tag, translated keyword
        p = static_cast<const uint8_t *>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (p == nullptr) return 0;
        ++p;
    }
    return static_cast<size_t>(p - chunk.data);
}

bool Oversized(const ChunkView &chunk, size_t most) {
    if (!Is(chunk, "iCCP") && !Is(chunk, "zTXt") && !Is(chunk, "iTXt") && !Is(chunk, "tEXt") && !Is(chunk, "eXIf"))
        return false;
    if (chunk.length > most) return true;
    const size_t from = CompressedFrom(chunk);
    return from > 0 && InflatesPast(chunk.data + from, chunk.length - from, most);
}

}  // namespace

bool FindChunkBeforeImageData(const std::vector<uint8_t> &png, const char *type, std::vector<uint8_t> *data) {
    ChunkView chunk;
    for (size_t at = kSignatureBytes; NextChunk(png, &at, &chunk) && !Is(chunk, "IDAT");) {
        if (Is(chunk, type) && CrcRight(chunk)) {
            data->assign(chunk.data, chunk.data + chunk.length);
            return true;
        }
    }
    return false;
}

bool WithoutOversizedBlocks(const std::vector<uint8_t> &png, size_t most, std::vector<uint8_t> *out) {
    out->assign(png.begin(), png.begin() + (png.size() < kSignatureBytes ? png.size() : kSignatureBytes));
    bool left = false;
    ChunkView chunk;
    size_t at = kSignatureBytes;
    while (NextChunk(png, &at, &chunk)) {
        if (Oversized(chunk, most)) {
            left = true;
            continue;
        }
        out->insert(out->end(), png.begin() + chunk.start, png.begin() + at);
    }
    out->insert(out->end(), png.begin() + (at < png.size() ? at : png.size()), png.end());  // whatever does not parse
    return left;
}
