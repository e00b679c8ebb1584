// The Netpbm formats as filterhost knows them: four rows, one a magic
// number pair (PBM P1/P4, PGM P2/P5, PPM P3/P6, PAM P7), and the one
// decoder and encoders they name.
#ifndef FILTERHOST_NETPBM_FORMAT_H
#define FILTERHOST_NETPBM_FORMAT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/codecs/model/format_row.h"

extern const ImageFormatRow kPbmFormat;
extern const ImageFormatRow kPgmFormat;
extern const ImageFormatRow kPpmFormat;
extern const ImageFormatRow kPamFormat;

// Any of the seven kinds, whichever row found it: every image of the file,
// the later ones as pages of their own size.
bool DecodeNetpbm(const std::vector<uint8_t> &bytes, Image *image, std::string *error);

// P6, P5 (colour made grey, said in PgmEncodingNotes) and P7 at 8 bits.
bool EncodePpm(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
bool EncodePgm(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
bool EncodePam(const Image &image, const EncodeSettings &settings, std::vector<uint8_t> *out, std::string *error);
std::vector<std::string> PpmEncodingNotes(const Image &image);
std::vector<std::string> PgmEncodingNotes(const Image &image);

#endif
