// Another process of a device, for the mutex tests: it opens a named mutex
// on the device it is given, waits for it, says what it found and ends as
// told. It prints one line, "made|existed taken|abandoned|timeout|failed".
//
// usage: mutex_probe DEVICE NAME WAIT_MS|infinite release|return|kill
//   release  releases the mutex if the wait took it, closes it, ends
//   return   ends at once, still owning it if the wait took it
//   kill     is killed by SIGKILL, likewise
// Before its wait it makes the file DEVICE/probe-waiting, so that a test
// knows when it is about to wait.
#include <windows.h>

#include "base/text.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    setenv("HANDHELD_DIR", argv[1], 1);
    std::wstring name = handheld::Utf8ToWide(argv[2]);
    std::string wait = argv[3], end = argv[4];

    HANDLE mutex = CreateMutexW(NULL, FALSE, name.c_str());
    if (!mutex)
        return 3;
    const char* found = GetLastError() == ERROR_ALREADY_EXISTS ? "existed" : "made";
    std::ofstream(std::string(argv[1]) + "/probe-waiting");
    DWORD result = WaitForSingleObject(
        mutex, wait == "infinite" ? INFINITE : static_cast<DWORD>(std::stoul(wait)));
    const char* outcome = result == WAIT_OBJECT_0    ? "taken"
                          : result == WAIT_ABANDONED ? "abandoned"
                          : result == WAIT_TIMEOUT   ? "timeout"
                                                     : "failed";
    std::printf("%s %s\n", found, outcome);
    std::fflush(stdout);
    if (end == "kill")
        std::raise(SIGKILL);
    if (end == "release") {
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return 0;
}
