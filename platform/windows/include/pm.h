/*
 * pm.h: the device SDK's header of this name, for the Windows build. Its
 * declarations are in tools/check-target/ce_device.h, which
 * platform/windows/desktop_device.h brings in ahead of every source.
 */
#include "platform/windows/desktop_device.h"
