// The desktop's entry for a Unicode program, wWinMain (the build links with
// -municode), hands over to the device's: WinMain with its command line in
// UTF-16, as the device's start-up code calls it.
//
// The device named by HANDHELD_DEVICE is had first, and the program counted
// among its programs. A device that cannot be had (a name with a slash, one
// too long for the device's objects, a device running as many programs as
// it holds) stops the program before it starts, with the reason on stderr
// and exit code 1, as the handheld's start-up does: the program would
// otherwise find no bus and show only its "Error" box, which says nothing
// of why.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "device_memory.h"
#include "journal.h"

#include <string>

namespace {

// The program's name, as its file is named, without ".exe".
std::string ProgramName() {
    wchar_t path[MAX_PATH] = L"";
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring name(path, length < MAX_PATH ? length : 0);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0)
        name.resize(name.size() - 4);
    return name.empty() ? "program" : handheld::desktop::Utf8(name.c_str());
}

void SayWhy(const std::string& why) {
    const std::string line = ProgramName() + ": HANDHELD_DEVICE cannot be used: " + why + "\n";
    DWORD written = 0;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE)
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, NULL);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine,
                    int showCommand) {
    std::string why;
    handheld::desktop::Device* device = handheld::desktop::Device::Current(&why);
    if (!device || !device->JoinPrograms(&why)) {
        SayWhy(why);
        return 1;
    }
    return WinMain(instance, previousInstance, commandLine, showCommand);
}
