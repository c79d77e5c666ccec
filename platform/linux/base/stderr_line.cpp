/*
 * Builds the whole line in memory, then hands it straight to the stderr descriptor, bypassing
 * stdio's buffers.
 */
#include "base/stderr_line.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace handheld {

const char* ProgramName() {
    return program_invocation_short_name;
}

void SayLine(const char* format, ...) {
    std::string line = std::string(ProgramName()) + ": ";
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The measuring pass uses up `arguments`, so the formatting pass needs its own copy.
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        std::size_t at = line.size();
        // One byte more for vsnprintf's terminator, dropped again below: a text of 5 takes 6, then
        // 5.
        line.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&line[at], static_cast<std::size_t>(length) + 1, format, again);
        line.resize(at + static_cast<std::size_t>(length));
    }
    va_end(again);
    line += '\n';
    // Kept for the caller, since write() may change errno.
    int saved = errno;
    for (std::size_t done = 0; done < line.size();) {
        ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    errno = saved;
}

} // namespace handheld
