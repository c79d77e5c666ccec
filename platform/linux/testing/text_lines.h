// A text as its lines, without their line ends: what tests compare a
// program's output and a file with.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace handheld::testing {

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace handheld::testing
