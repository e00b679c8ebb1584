// The filter: pull the host's image through one row buffer, a row at a
// time, inverting the chosen channels of each row in place.
#include <type_traits>

#include "plugin/invert_row.h"
#include "plugin/pixel_layout.h"
#include "plugin/row_buffer.h"
#include "plugin/zk_rev.h"
#include "settings/channel_settings.h"

static_assert(std::is_same<decltype(&FilterProc), FilterProcFunction>::value,
              "hosts call FilterProc through FilterProcFunction");

namespace {

constexpr int32_t kRowProcReserved = -1;

unsigned ChannelMaskOf(const ChannelSettingsRecord &settings) {
    return (settings.invertRed != 0 ? kInvertRedBit : 0u) |
           (settings.invertGreen != 0 ? kInvertGreenBit : 0u) |
           (settings.invertBlue != 0 ? kInvertBlueBit : 0u);
}

}  // namespace

extern "C" int32_t ZK_REV_CALL FilterProc(uintptr_t, const ImageInfo *image, RowProc *writeRow,
                                          RowProc *readRow, const char *settingsDir) {
    LoadSettings(settingsDir);
    const int32_t width = image->width;
    const int32_t height = image->height;
    const int64_t bytes = RowBufferBytes(width);
    if (bytes < 0) return 0;
    uint8_t *rowBuffer = ObtainRowBuffer(static_cast<int32_t>(bytes));
    if (rowBuffer == nullptr) return 0;

    // The buffer is not cleared between rows: whatever the reader leaves
    // unwritten still holds the previous row, as hosts have always seen it.
    const unsigned channelMask = ChannelMaskOf(ChannelSettings);
    for (int32_t row = 0; row < height; ++row) {
        (*readRow)(row, 0, width - 1, rowBuffer, kRowProcReserved);
        InvertRow(rowBuffer, width, channelMask);
        (*writeRow)(row, 0, width - 1, rowBuffer, kRowProcReserved);
    }

    ReleaseRowBuffer(rowBuffer);
    return 1;
}
