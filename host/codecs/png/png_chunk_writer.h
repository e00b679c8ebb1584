// PNG chunks as bytes: the length, the type, the data and the CRC of type
// and data.
#ifndef FILTERHOST_PNG_CHUNK_WRITER_H
#define FILTERHOST_PNG_CHUNK_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

void PutBigEndian32(std::vector<uint8_t> *out, uint32_t v);
void PutChunk(std::vector<uint8_t> *out, const char *type, const uint8_t *data, size_t length);
inline void PutChunk(std::vector<uint8_t> *out, const char *type, const std::vector<uint8_t> &data) {
    PutChunk(out, type, data.data(), data.size());
}

// `text` and its terminating zero, as PNG's keywords and names end.
void PutZeroEnded(std::vector<uint8_t> *out, const std::string &text);

// `bytes` as one zlib stream, as iCCP, zTXt and compressed iTXt hold them.
bool Deflated(const uint8_t *bytes, size_t length, std::vector<uint8_t> *out);

#endif
