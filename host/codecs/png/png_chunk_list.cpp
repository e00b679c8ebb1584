#include "host/codecs/png/png_chunk_list.h"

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

namespace {

// A chunk's frame as read from a ByteSource: where it starts, its length
// and type; its data is read only when wanted.
struct ChunkHeader {
    uint64_t start = 0;
    uint32_t length = 0;
    uint8_t type[4] = {};
    uint64_t end() const { return start + kChunkFrameBytes + length; }
    bool is(const char *name) const { return std::memcmp(type, name, 4) == 0; }
};

// The chunk at `at`; false at the end of the file or at a chunk that runs
// past it (or when the file cannot be read).
bool ReadChunkHeader(ByteSource &png, uint64_t at, ChunkHeader *chunk) {
    uint8_t frame[8];
    if (at > png.size() || png.size() - at < kChunkFrameBytes) return false;
    if (png.ReadAt(at, frame, sizeof frame) != static_cast<int64_t>(sizeof frame)) return false;
    chunk->start = at;
    chunk->length = BigEndian32(frame);
    std::memcpy(chunk->type, frame + 4, 4);
    return chunk->length <= png.size() - at - kChunkFrameBytes;
}

// The chunk's type, data and CRC.
bool ReadWholeChunk(ByteSource &png, const ChunkHeader &chunk, std::vector<uint8_t> *bytes) {
    bytes->resize(size_t{chunk.length} + 8);
    return png.ReadAt(chunk.start + 4, bytes->data(), bytes->size()) == static_cast<int64_t>(bytes->size());
}

bool CrcRight(const std::vector<uint8_t> &typeDataCrc) {
    const size_t covered = typeDataCrc.size() - 4;
    return crc32(0, typeDataCrc.data(), static_cast<uInt>(covered)) == BigEndian32(typeDataCrc.data() + covered);
}

}  // namespace

bool FindChunkBeforeImageData(ByteSource &png, const char *type, std::vector<uint8_t> *data) {
    ChunkHeader chunk;
    for (uint64_t at = kSignatureBytes; ReadChunkHeader(png, at, &chunk) && !chunk.is("IDAT"); at = chunk.end()) {
        std::vector<uint8_t> bytes;
        if (chunk.is(type) && ReadWholeChunk(png, chunk, &bytes) && CrcRight(bytes)) {
            data->assign(bytes.begin() + 4, bytes.end() - 4);
            return true;
        }
    }
    return false;
}

bool OnlyTheEndFollowsImageData(ByteSource &png) {
    ChunkHeader chunk;
    uint64_t at = kSignatureBytes;
    bool seenImageData = false;
    for (; ReadChunkHeader(png, at, &chunk); at = chunk.end()) {
        if (chunk.is("IDAT")) {
            seenImageData = true;
        } else if (seenImageData) {
            std::vector<uint8_t> bytes;
            return chunk.is("IEND") && chunk.length == 0 && ReadWholeChunk(png, chunk, &bytes) && CrcRight(bytes);
        }
    }
    return false;
}
