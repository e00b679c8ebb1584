/*
 * Builds PNG chunks in memory, each function appending to the caller's vector so that calls in
 * sequence lay out a chunk's data or a whole file.
 */
#include "host/codecs/png/png_chunk_writer.h"

#include <zlib.h>

void PutBigEndian32(std::vector<uint8_t> *out, uint32_t v) {
    // Highest byte first: 300 goes out as 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t> *out, const char *type, const uint8_t *data, size_t length) {
    PutBigEndian32(out, static_cast<uint32_t>(length));
    // An offset, not a pointer, since the inserts may reallocate; taken after the length, which
    // the CRC leaves out.
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    if (length > 0) out->insert(out->end(), data, data + length);
    PutBigEndian32(out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(length + 4))));
}

void PutZeroEnded(std::vector<uint8_t> *out, const std::string &text) {
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
}

bool Deflated(const uint8_t *bytes, size_t length, std::vector<uint8_t> *out) {
    // Room for the worst case, so one call is enough; compress2 then sets `size` to the bytes
    // used.
    uLongf size = compressBound(static_cast<uLong>(length));
    const size_t start = out->size();
    out->resize(start + size);
    if (compress2(out->data() + start, &size, bytes, static_cast<uLong>(length), Z_BEST_COMPRESSION) != Z_OK) {
        out->resize(start);
        return false;
    }
    out->resize(start + size);
    return true;
}
