// Registry calls run in a child process of the test: for calls that could
// hang or take all memory when the store is wrong, and for limits that the
// calling process puts on itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace handheld::registry::tests {

struct ChildRun {
    bool ended = false; // false: killed at the deadline
    std::string result; // what the body returned
    std::string err;    // what the child printed on stderr
    int status = 0;     // how it ended, as waitpid gives it
};

// Runs `body` in a forked child and waits for it until `deadline`. The child
// ends by _exit(0) after the body, unless the body ends it first.
ChildRun RunInChild(const std::function<std::string()>& body, std::chrono::seconds deadline);

} // namespace handheld::registry::tests
