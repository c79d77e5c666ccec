#include "base/stderr_line.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace handheld {

namespace {

// Writes what is left of `line` from `done` on; how far it got.
std::size_t WriteOut(const std::string& line, std::size_t done) {
    while (done < line.size()) {
        ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    return done;
}

// A stderr that is a file already as long as the process's file-size limit
// allows (ulimit -f 0, and 2>file) refuses every line, the line that says
// the limit is why the device cannot be used among them. The line is let
// past the limit when the process may lift it: to its hard limit, or beyond
// with the privilege to; the limit is put back at once.
std::size_t WritePastFileSizeLimit(const std::string& line, std::size_t done) {
    rlimit before;
    if (getrlimit(RLIMIT_FSIZE, &before) != 0)
        return done;
    rlimit lifted = {RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &lifted) != 0) {
        if (before.rlim_cur == before.rlim_max)
            return done;
        lifted = {before.rlim_max, before.rlim_max};
        if (setrlimit(RLIMIT_FSIZE, &lifted) != 0)
            return done;
    }
    done = WriteOut(line, done);
    setrlimit(RLIMIT_FSIZE, &before);
    return done;
}

} // namespace

const char* ProgramName() {
    return program_invocation_short_name;
}

void SayLine(const char* format, ...) {
    std::string line = std::string(ProgramName()) + ": ";
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        std::size_t at = line.size();
        line.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&line[at], static_cast<std::size_t>(length) + 1, format, again);
        line.resize(at + static_cast<std::size_t>(length));
    }
    va_end(again);
    line += '\n';
    int saved = errno;
    std::size_t done = WriteOut(line, 0);
    if (done < line.size() && errno == EFBIG)
        WritePastFileSizeLimit(line, done);
    errno = saved;
}

} // namespace handheld
