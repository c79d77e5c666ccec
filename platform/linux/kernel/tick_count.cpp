// The device's millisecond count, GetTickCount. The handheld's processes run
// on one machine, so the machine's monotonic clock stands in for the time
// since the device started: every process of a device reads the same count,
// and setting the clock does not move it.
#include <windows.h>

#include <ctime>

DWORD WINAPI GetTickCount(void) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Taken modulo 2^32, as the device's count wraps.
    unsigned long long milliseconds =
        static_cast<unsigned long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return static_cast<DWORD>(milliseconds);
}
