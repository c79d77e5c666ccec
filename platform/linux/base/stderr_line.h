// The handheld's own lines on stderr: what a service of the platform says
// to the user of the process it runs in (a save that failed, a front end
// that cannot be had). Each line names the program that prints it
// ("equaliser: ...", "handheld: ..."), as a command-line tool's messages do,
// so that the user of a pipeline or a test run knows whose line it is.
#pragma once

namespace handheld {

// The name the process was started by, without its folder: "equaliser".
const char* ProgramName();

// "<program>: <text>" and a newline, written in one go so that the lines of
// several threads do not mix. A line that cannot be written (stderr closed,
// a pipe nobody reads) is dropped.
void SayLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace handheld
