#ifndef ZK_REV_MODULE_INSTANCE_H
#define ZK_REV_MODULE_INSTANCE_H

#include "plugin/win32_api.h"

// The handle the loader gave this module; used only to find the dialog
// template among the module's resources.
extern HINSTANCE moduleInstance;

#endif
