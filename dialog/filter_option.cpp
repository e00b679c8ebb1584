#include <type_traits>

#include "dialog/channel_dialog.h"
#include "plugin/module_instance.h"
#include "plugin/zk_rev.h"
#include "settings/channel_settings.h"

static_assert(std::is_same<decltype(&FilterOption), FilterOptionFunction>::value,
              "hosts call FilterOption through FilterOptionFunction");

extern "C" int32_t ZK_REV_CALL FilterOption(ZkRevWindow parent, const char *settingsDir) {
    LoadSettings(settingsDir);
    const INT_PTR result = DialogBoxParamA(moduleInstance, "revdlg", parent, ChannelDialogProc, 0);
    // Only a confirmed choice is stored. A dialog that could not be shown
    // (-1) saves nothing: the user confirmed nothing.
    if (result == IDOK) SaveSettings(settingsDir);
    return 1;
}
