// The instance handle of the program's module: what WinMain receives and
// what the resource calls take to find the program's resources.
#pragma once

#include <windows.h>

namespace handheld::kernel {

HINSTANCE ProcessInstance();

} // namespace handheld::kernel
