// Critical sections: recursive locks within one process, as on the device.
#include <windows.h>

#include <mutex>

namespace {
std::recursive_mutex* Lock(LPCRITICAL_SECTION section) {
    return static_cast<std::recursive_mutex*>(section->Implementation);
}
} // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->Implementation = new std::recursive_mutex;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete Lock(section);
    section->Implementation = NULL;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    Lock(section)->lock();
}
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    Lock(section)->unlock();
}
