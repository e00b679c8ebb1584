// The pixels of an open TIFF's current directory, for the kinds libtiff's
// RGBA reader reads wrongly or not at all, read here from the decoded
// strips or tiles sample by sample: unsigned samples of 1 to 32 bits
// (2, 4, 12 or any other depth), signed integers of 8 to 32 bits, floats
// of 16, 24, 32 or 64 bits, in grey, RGB, palette, CMYK or CIE L*a*b*, in
// either planar configuration, with associated or unassociated alpha, and
// every fax page. Each sample comes to the plug-in's 8 bits at its
// nearest level (sample_levels.h): unsigned ones as they are, signed ones
// counted from their type's minimum, floats as 0.0 to 1.0, clamped; a file
// that gives SMinSampleValue and SMaxSampleValue has its signed or float
// samples taken over that range instead.
#ifndef FILTERHOST_TIFF_SAMPLES_H
#define FILTERHOST_TIFF_SAMPLES_H

#include <stdint.h>

#include <string>
#include <vector>

#include <tiffio.h>

#include "host/codecs/model/image.h"
#include "host/codecs/tiff/tiff_strips.h"

// Why the current directory is not read, when it is of a kind read here
// that is not (64-bit integers, say); empty otherwise.
std::string TiffSamplesNotRead(TIFF *tiff);

// NotHandled for a page of a kind the other readers take (or refuse);
// Failed when libtiff could not decode the data, its reason then in the
// file's messages, or, for a kind named here that is not read, in *error.
// `profile` is the page's ICC profile, for CMYK.
TiffRowsRead ReadTiffSamples(TIFF *tiff, const std::vector<uint8_t> &profile, Image *image, std::string *error);

#endif
