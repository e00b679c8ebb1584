// Photoshop's image resources, as a JPEG's APP13 after "Photoshop 3.0\0"
// holds them: blocks of "8BIM", a 16-bit id, a padded Pascal name, a 32-bit
// size and the data, padded to an even length. The IPTC record is the
// resource 0x0404.
#ifndef FILTERHOST_PHOTOSHOP_RESOURCES_H
#define FILTERHOST_PHOTOSHOP_RESOURCES_H

#include <stdint.h>

#include <vector>

// The IPTC record among the resources, or false when there is none (or the
// blocks break off before it).
bool FindIptc(const std::vector<uint8_t> &resources, std::vector<uint8_t> *iptc);

// An IPTC record as the one resource of a Photoshop block.
std::vector<uint8_t> IptcAsResources(const std::vector<uint8_t> &iptc);

// Photoshop's resources from a block that holds either them ("8BIM" ...)
// or a bare IPTC record (its first dataset's 0x1C ...), as writers put one
// where the other belongs: exiftool writes the resources in the place
// named for IPTC (a PNG's "Raw profile type iptc"), ImageMagick the bare
// record. The block is read by what it holds, not by its place's name, so
// that an IPTC record is never wrapped twice. False when it holds neither.
bool PhotoshopResourcesOf(const std::vector<uint8_t> &block, std::vector<uint8_t> *resources);

#endif
