#include "kernel/process_instance.h"

namespace handheld::kernel {

// The program is the process's only module; its handle is a fixed value, as
// the device loads every executable at the same base.
HINSTANCE ProcessInstance() {
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x00010000));
}

} // namespace handheld::kernel
