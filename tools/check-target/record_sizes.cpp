// The records the program hands to the platform, with the sizes the device
// gives them on x86 and on ARM. scripts/check-target compiles this file
// against the device's headers for both and against ours for x86.
#include <windows.h>
#include <aygshell.h>
#include <msgqueue.h>
#include <pm.h>

#include "codec/codec_bus.h"

#define ASSERT_SIZE(record, bytes)                                                                 \
    typedef char record##_is_##bytes##_bytes[sizeof(record) == (bytes) ? 1 : -1]

ASSERT_SIZE(BusTransfer, 20);
ASSERT_SIZE(SHMENUBARINFO, 36);
ASSERT_SIZE(SHINITDLGINFO, 12);
ASSERT_SIZE(MSGQUEUEOPTIONS, 20);
// Three words and the one character of the state's name, padded to a word.
ASSERT_SIZE(POWER_BROADCAST, 16);
