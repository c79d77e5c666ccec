// The listening end of the message spy (gwes/spy.h): a socket spy/PID-N.sock
// of the device, the title of the windows it watches beside it in
// spy/PID-N.title, the connections of the processes that have found it, and
// the lines they write (formats/spy_line.h). `handheld spy` prints them; the
// comparison with the Windows build records the dialog's messages from them.
#pragma once

#include "base/file_descriptor.h"

#include <filesystem>
#include <string>
#include <vector>

namespace handheld::tool {

class SpyListener {
  public:
    // Listens on the device as it is; the device is not made. Throws
    // std::runtime_error with the reason when there is no device, it cannot
    // be used, or the socket cannot be made.
    explicit SpyListener(const std::string& title);
    // Its socket and title file go with it.
    ~SpyListener();
    SpyListener(const SpyListener&) = delete;
    SpyListener& operator=(const SpyListener&) = delete;

    // Asks every process of the device that serves windows to look for
    // spies, so that those already running are heard too; returns once each
    // has answered, or at most after `timeoutMs`.
    void AskRunningProcesses(int timeoutMs = 5000);

    // The lines that have come, each whole, in the order each process wrote
    // them: what is here now, after waiting at most `timeoutMs` for the first
    // (0: none, so that a caller that knows its processes have written what
    // they will takes it all). A line cut short by the process's end is
    // dropped with the connection.
    std::vector<std::string> ReadLines(int timeoutMs);

  private:
    void AcceptWaiting();
    void ReadWaiting(std::vector<std::string>& lines);

    std::filesystem::path socket_, titleFile_;
    FileDescriptor listener_;
    std::vector<FileDescriptor> connections_;
};

} // namespace handheld::tool
