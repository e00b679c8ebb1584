// What a file carries beside its pixels, kept by the decoders and written
// by the encoders wherever their format has a place for it. Each block is
// kept as the bytes it was, so that nothing is re-encoded that was not
// changed; a block the output's format has no place for is left out.
#ifndef FILTERHOST_IMAGE_METADATA_H
#define FILTERHOST_IMAGE_METADATA_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/codecs/model/format_coding.h"
#include "host/codecs/model/metadata_places.h"

// The pixel density as the file states it, in the file's own unit, so that
// a file written in the same format gets the same numbers back.
enum class ResolutionUnit {
    None,           // nothing stated
    Aspect,         // only the ratio of x to y (JFIF unit 0, PNG unit 0)
    PerInch,        // JFIF unit 1
    PerCentimetre,  // JFIF unit 2
    PerMetre,       // PNG pHYs unit 1, BMP
};
struct Resolution {
    ResolutionUnit unit = ResolutionUnit::None;
    uint32_t x = 0, y = 0;
};

// A text item: a comment (JPEG's COM, GIF's comment extension, TIFF's
// ImageDescription) has the keyword "Comment", a PNG text chunk its own
// keyword, "comment" as ImageMagick writes it among them; which item is a
// comment is metadata/comments.h's to say. `text` is UTF-8.
struct TextItem {
    std::string keyword;
    std::string text;
};

// A colour description carried as the chunk that holds it in a PNG (gAMA,
// cHRM, sRGB, cICP; a HEIF's colour code points come as cICP), written
// only where a format has a place for such chunks.
struct RawChunk {
    char type[5] = {};
    std::vector<uint8_t> data;
};

struct ImageMetadata {
    std::vector<uint8_t> iccProfile;  // the whole profile, reassembled
    std::string iccProfileName;       // PNG iCCP's name for it; empty where the format has none
    std::vector<uint8_t> exif;        // from the TIFF header ("II*\0" / "MM\0*") on
    std::string xmp;                  // the XMP packet
    std::vector<uint8_t> photoshop;   // JPEG APP13 after "Photoshop 3.0\0": IPTC and the rest
    std::vector<TextItem> text;
    Resolution resolution;
    std::vector<RawChunk> colourChunks;
    // Blocks the file held that the decoder left out, a line each saying
    // which and why ("ICC profile left out: ..."): crafted or damaged
    // metadata costs that block, not the image.
    std::vector<std::string> leftOut;
    // Blocks the file held that the frame no longer carries, each with why:
    // segments of a kind the model has no room for ("APP2 segment (MPF)",
    // "no output keeps it"), a thumbnail that filtering removed. Nothing is
    // wrong with the file for them; the listing names them as dropped.
    std::vector<BlockLeftOut> notCarried;
    // How the frame was coded in its own format, or null.
    std::shared_ptr<const FormatCoding> coding;
};

// The frame's coding when its format's coding is a `Coding`, else null.
template <typename Coding>
const Coding *CodingOf(const ImageMetadata &metadata) {
    return dynamic_cast<const Coding *>(metadata.coding.get());
}

// The colour space an ICC profile's header names (bytes 16 to 19).
enum class ProfileColourSpace { Invalid, Rgb, Grey, Cmyk, Other };
ProfileColourSpace ColourSpaceOf(const std::vector<uint8_t> &profile);

#endif
