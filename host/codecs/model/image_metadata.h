// What a file carries beside its pixels, kept by the decoders and written
// by the encoders wherever their format has a place for it. Each block is
// kept as the bytes it was, so that nothing is re-encoded that was not
// changed; a block the output's format has no place for is left out.
#ifndef FILTERHOST_IMAGE_METADATA_H
#define FILTERHOST_IMAGE_METADATA_H

#include <stdint.h>

#include <string>
#include <vector>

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

// A PNG chunk carried as it was (gAMA, cHRM, sRGB, cICP): written to PNG
// only, since no other format here has a place for it.
struct RawChunk {
    char type[5] = {};
    std::vector<uint8_t> data;
};

// How a JPEG was coded, so that writing it again keeps its quality and
// chroma subsampling: its quantisation tables and each component's
// sampling factors and table.
struct JpegCoding {
    bool present = false;
    int tableCount = 0;
    uint16_t tables[4][64] = {};  // natural (not zig-zag) order
    int components = 0;
    int horizontal[4] = {}, vertical[4] = {}, tableOf[4] = {};
};

// A GIF's frame as it was coded, so that a GIF written from it keeps its
// colour table in its order and the frame's settings. `indices` is each
// pixel's colour index in the frame's rectangle: the plug-in hands back
// colours only, and these say which entry each pixel came from. The
// frame's delay and disposal are in its placement, the loop count in the
// animation.
struct GifCoding {
    bool present = false;
    std::vector<uint8_t> palette;  // RGB triples: the frame's colour table, local or global
    std::vector<uint8_t> indices;  // one byte a pixel
    int transparentIndex = -1;
    bool interlaced = false;
    int background = 0;  // the screen's background index
};

// How a WebP was coded, so that writing it again as WebP keeps its kind:
// lossless stays lossless, and lossy is written at the quality its
// quantiser suggests (libwebp does not give the quality back).
struct WebPCoding {
    bool present = false;
    bool lossy = false;
    int quality = 0;  // 1 to 100, estimated; lossy only
};

// How a TIFF page was coded, so that writing it again as TIFF keeps its
// compression (and a JPEG-compressed one its quality, estimated from its
// quantisation tables, as ImageMagick does).
struct TiffCoding {
    bool present = false;
    uint16_t compression = 1;  // the Compression tag: 1 none, 5 LZW, 8 Deflate, 32773 PackBits, 7 JPEG, ...
    bool predictor = false;    // horizontal differencing (Predictor 2)
    int jpegQuality = 0;       // 1 to 100; JPEG compression only, 0 when its tables do not tell
};

struct ImageMetadata {
    std::vector<uint8_t> iccProfile;  // the whole profile, reassembled
    std::string iccProfileName;       // PNG iCCP's name for it; empty where the format has none
    std::vector<uint8_t> exif;        // from the TIFF header ("II*\0" / "MM\0*") on
    std::string xmp;                  // the XMP packet
    std::vector<uint8_t> photoshop;   // JPEG APP13 after "Photoshop 3.0\0": IPTC and the rest
    std::vector<TextItem> text;
    Resolution resolution;
    std::vector<RawChunk> pngColour;
    JpegCoding jpegCoding;
    // Blocks the file held that the decoder left out, a line each saying
    // which and why ("ICC profile left out: ..."): crafted or damaged
    // metadata costs that block, not the image.
    std::vector<std::string> leftOut;
    GifCoding gifCoding;
    WebPCoding webpCoding;
    TiffCoding tiffCoding;

    bool empty() const {
        return iccProfile.empty() && exif.empty() && xmp.empty() && photoshop.empty() && text.empty() &&
               resolution.unit == ResolutionUnit::None && pngColour.empty() && !jpegCoding.present &&
               !webpCoding.present && !tiffCoding.present;
    }
};

// The colour space an ICC profile's header names (bytes 16 to 19).
enum class ProfileColourSpace { Invalid, Rgb, Grey, Cmyk, Other };
ProfileColourSpace ColourSpaceOf(const std::vector<uint8_t> &profile);

#endif
