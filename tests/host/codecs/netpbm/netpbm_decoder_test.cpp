// The Netpbm decoder on files made here: each magic number's pixels, deep
// and odd maxvals at the nearest level (ties up), PBM's 1 as black and
// PAM's BLACKANDWHITE 1 as white, comments, several images as pages, and
// crafted or cut headers and data refused with the reason; the encoders'
// headers and their grey and alpha choices read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codecs/netpbm/netpbm_format.h"
#include "tests/support/encode_settings.h"

namespace {

// Copies by the string's length, so zero bytes inside it survive. A bare literal would already
// have ended at its first zero, which is why cases with \x00 in their data build the string with
// an explicit length.
std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The first row's red levels (grey ones for grey files) and alphas.
std::vector<int> Reds(const Image &image) {
    // Pixels are stored blue, green, red, hence the offset of 2.
    std::vector<int> reds;
    for (int x = 0; x < image.width; ++x) reds.push_back(image.bgr[3 * x + 2]);
    return reds;
}

TEST(NetpbmDecoder, EachKindGivesItsLevels) {
    // The packed and scaled cases work out by hand. In P4, 0x5A is 01011010 and the ninth pixel is
    // the top bit of 0x80; the other seven bits only pad the row. At maxval 1000, 1 gives 0.255
    // and 2 gives 0.51, so they part at 0 and 1. At maxval 7, 3 * 255 / 7 = 109.3 gives 109.
    struct Case {
        const char *name;
        std::string file;
        // Empty alphas mean that the decoder must leave the image's alpha empty, not fill it with
        // 255.
        std::vector<int> reds, alphas;
    } cases[] = {
        {"P1, digits with no space, comments", "P1\n# a comment\n4 1 # and one here\n0101", {255, 0, 255, 0}, {}},
        {"P4", std::string("P4 9 1\n") + "\x5A\x80", {255, 0, 255, 0, 0, 255, 0, 255, 0}, {}},
        {"P2 maxval 1000", "P2 4 1 1000\n0 1 2 1000", {0, 0, 1, 255}, {}},
        // 1 * 255 / 2 = 127.5: a tie goes to the level above.
        {"P2 maxval 2", "P2 3 1 2\n0 1 2", {0, 128, 255}, {}},
        {"P3", "P3 2 1 255\n10 20 30 200 100 50", {10, 200}, {}},
        {"P5 16-bit, big-endian", std::string("P5 3 1 65535\n") + std::string("\x00\x80\x80\x80\xFF\xFF", 6),
         {0, 128, 255}, {}},  // 128 / 257 = 0.498; 32896 / 257 = 128
        {"P6 maxval 7", std::string("P6 2 1 7\n") + std::string("\x07\x00\x00\x03\x00\x00", 6), {255, 109}, {}},
        {"P7 RGB_ALPHA", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                         "\x01\x02\x03\x04\x05\x06\x07\x08", {1, 5}, {4, 8}},
        {"P7 GRAYSCALE_ALPHA at 16 bits", std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\n"
                                                      "TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") +
                                              std::string("\x01\x01\xFF\xFF", 4), {1}, {255}},
        {"P7 BLACKANDWHITE: 1 is white", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n"
                                        + std::string("\x00\x01", 2), {0, 255}, {}},
        {"P7 without a tuple type: by its depth", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n\x09\x0A",
         {9}, {10}},
    };
    for (const Case &c : cases) {
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeNetpbm(Bytes(c.file), &image, &error)) << c.name << ": " << error;
        EXPECT_EQ(Reds(image), c.reds) << c.name;
        // Widened to int to match the table's type.
        EXPECT_EQ(std::vector<int>(image.alpha.begin(), image.alpha.end()), c.alphas) << c.name;
        EXPECT_TRUE(image.laterFrames.empty()) << c.name;
    }
}

TEST(NetpbmDecoder, ImagesOneAfterAnotherArePagesOfTheirOwnSize) {
    Image image;
    std::string error;
    // The blank line before P5 checks that white space between images is skipped. The raw byte
    // after the last header is its one pixel.
    ASSERT_TRUE(DecodeNetpbm(Bytes("P2 2 1 255\n1 2\nP3 1 2 255\n3 4 5 6 7 8\n\nP5 1 1 255\n\x09"), &image, &error))
        << error;
    ASSERT_EQ(image.laterFrames.size(), 2u);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.laterFrames[0].width, 1);
    EXPECT_EQ(image.laterFrames[0].height, 2);
    // The file's 3 4 5 is red, green, blue, so it is stored as 5, 4, 3.
    EXPECT_EQ(image.laterFrames[0].bgr, std::vector<uint8_t>({5, 4, 3, 8, 7, 6}));
    EXPECT_EQ(image.laterFrames[1].bgr, std::vector<uint8_t>({9, 9, 9}));
    // No canvas tells pages from the frames of an animation.
    EXPECT_EQ(image.animation.canvasWidth, 0);
    // Anything else after the first image is left alone.
    ASSERT_TRUE(DecodeNetpbm(Bytes("P5 1 1 255\n\x09 trailing words"), &image, &error)) << error;
    // The image still held two later frames from the decode above, so this also checks that
    // decoding clears them.
    EXPECT_TRUE(image.laterFrames.empty());
}

TEST(NetpbmDecoder, BadHeadersAndShortDataAreRefusedWithTheReason) {
    // The short ones miss by little: P4 at 17 pixels takes 3 bytes a row, so two rows need 6 and
    // get 5; P6 at 2 x 2 needs 12 and gets 11. P4 at 100 x 100 is refused by its header instead,
    // as 21 bytes could hold 168 pixels at most. The last case shows that a broken second image
    // fails the whole file, unlike trailing words that start no image.
    struct Case {
        std::string file, error;
    } cases[] = {
        {"P6 2 2 0\n", "corrupt PPM header (maxval 0)"},
        {"P5 2 2 65536\n", "corrupt PGM header (maxval 65536)"},
        {"P5 0 2 255\n", "corrupt PGM header (no pixels)"},
        {"P6 2 x", "corrupt PPM header (no width or height)"},
        {"P6 2 2", "truncated PPM data"},
        {"P5 12345678901 1 255\n", "corrupt PGM header (no width or height)"},
        {"P6 2 2 255\nabcdefghijk", "truncated PPM data"},
        {"P4 17 2\n\xFF\xFF\xFF\xFF\xFF", "truncated PBM data"},
        {"P2 2 1 9\n3 10", "corrupt PGM header (sample above maxval)"},
        {"P5 1 1 99\n\x64", "corrupt PGM header (sample above maxval)"},
        {"P1 2 1\n0 2", "corrupt PBM header (PBM pixel not 0 or 1)"},
        {"P3 1 1 255\n1 2", "truncated PPM data"},
        {"P6 2 2 255x", "corrupt PPM header (no space before the pixels)"},
        // 8 pixels a byte at most (P4; P1 holds one).
        {"P4 100 100\n0123456789", "header claims 100 x 100 pixels, far more than the 21 bytes of the file hold"
                                  " (truncated or corrupt PBM)"},
        {"P1 5 4\n0000000000000000", "truncated PBM data"},
        {"P6 3000 3000 255\n", "header claims 3000 x 3000 pixels"},
        {"P6 30000 30000 255\n", "image of 30000 x 30000 pixels is too large"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabcd",
         "corrupt PAM header (tuple type CMYK is not read)"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nabc",
         "corrupt PAM header (depth 3 for GRAYSCALE)"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n", "truncated PAM data"},
        {"P7\nWIDTH 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", "corrupt PAM header (WIDTH, HEIGHT, DEPTH or MAXVAL missing)"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nSIZE 3\nENDHDR\n", "corrupt PAM header (unknown line SIZE)"},
        {"P5 1 1 255\n\x01P6 1 1 255\n", "truncated PPM data"},  // a second image cut short
    };
    for (const Case &c : cases) {
        Image image;
        std::string error;
        EXPECT_FALSE(DecodeNetpbm(Bytes(c.file), &image, &error)) << c.file;
        // Only the start of the message is compared, so a case may leave out the end, as the 3000
        // x 3000 one does.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.file;
    }
}

TEST(NetpbmEncoder, HeadersGreyAndAlphaReadBack) {
    Image image;
    image.width = 2;
    image.height = 1;
    // One coloured pixel and one grey, one transparent and one partly so: a format that drops
    // colour or alpha shows it. The transparent pixel's red must still read back as 30 from PAM.
    image.bgr = {10, 20, 30, 7, 7, 7};
    image.alpha = {0, 200};
    struct Case {
        ImageEncoder encode;
        std::string header;
        std::vector<int> reds;
        bool alpha;
    } cases[] = {
        {EncodePpm, "P6\n2 1\n255\n", {30, 7}, false},
        // ppmtopgm's weights: 0.299 * 30 + 0.587 * 20 + 0.114 * 10 = 21.83.
        {EncodePgm, "P5\n2 1\n255\n", {22, 7}, false},
        {EncodePam, "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {30, 7}, true},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        // The PAM settings serve all three encoders here.
        ASSERT_TRUE(c.encode(image, EncodeSettingsFor(kPamFormat), &out, &error)) << c.header;
        // The min keeps the range inside an output shorter than the header, which then fails the
        // comparison instead of being read past its end.
        EXPECT_EQ(std::string(out.begin(), out.begin() + std::min(out.size(), c.header.size())), c.header);
        Image back;
        ASSERT_TRUE(DecodeNetpbm(out, &back, &error)) << c.header << error;
        EXPECT_EQ(Reds(back), c.reds) << c.header;
        EXPECT_EQ(back.alpha.empty(), !c.alpha) << c.header;
        if (c.alpha) {
            EXPECT_EQ(back.alpha, image.alpha) << c.header;
        }
    }
    EXPECT_EQ(PgmEncodingNotes(image).size(), 2u);  // alpha left out, colour made grey
    // PPM keeps the colour, so the lost alpha is its only note.
    EXPECT_EQ(PpmEncodingNotes(image).size(), 1u);
    // Grey pixels: a grey PAM, one sample a pixel.
    image.bgr = {9, 9, 9, 7, 7, 7};
    // Alpha has to go too: it alone would earn PGM a note, and the last check expects none.
    image.alpha.clear();
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(EncodePam(image, EncodeSettingsFor(kPamFormat), &out, &error));
    // The whole file is compared, so the two bytes after the header also prove that one sample a
    // pixel was written, not three.
    EXPECT_EQ(std::string(out.begin(), out.end()),
              std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x09\x07"));
    EXPECT_TRUE(PgmEncodingNotes(image).empty());
}

}  // namespace
