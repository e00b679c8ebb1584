// The order in which a GIF frame's rows are stored, shared by its decoder
// and its encoder.
#ifndef FILTERHOST_GIF_ROWS_H
#define FILTERHOST_GIF_ROWS_H

#include <vector>

// Top to bottom, or in the four passes of an interlaced frame.
inline std::vector<int> GifRowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
    return order;
}

#endif
