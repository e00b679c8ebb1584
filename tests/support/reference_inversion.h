// The straightforward inversion, pixel by pixel and flag by flag, kept as
// the oracle that the fast kernels and the DLL are held against.
#ifndef ZK_REV_TESTS_REFERENCE_INVERSION_H
#define ZK_REV_TESTS_REFERENCE_INVERSION_H

#include <stdint.h>

struct ChannelChoice {
    int32_t red, green, blue;
};

inline void ReferenceInvertRow(uint8_t *row, int32_t width, ChannelChoice choice) {
    for (int32_t j = 0; j < width; ++j) {
        uint8_t *pixel = row + 3 * j;  // blue, green, red
        if (choice.red != 0) pixel[2] = static_cast<uint8_t>(255 - pixel[2]);
        if (choice.green != 0) pixel[1] = static_cast<uint8_t>(255 - pixel[1]);
        if (choice.blue != 0) pixel[0] = static_cast<uint8_t>(255 - pixel[0]);
    }
}

// The eight channel choices, in the order of their mask bits (blue = 1,
// green = 2, red = 4).
inline ChannelChoice ChoiceOfMask(unsigned mask) {
    return ChannelChoice{(mask & 4) ? 1 : 0, (mask & 2) ? 1 : 0, (mask & 1) ? 1 : 0};
}

#endif
