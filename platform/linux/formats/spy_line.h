// One line of the message spy's trace, its one writer and its one parser.
// A process a spy listens to writes a line for every message one of the
// spied windows receives and for every call of the platform that names the
// spied title:
//
//   pid=4321 #12 tid=4321 S 1005 WM_LBUTTONDOWN x=30 y=9 keys=0x1
//   pid=4321 #13 tid=4321 S window WM_HSCROLL code=TB_THUMBTRACK pos=64 control=1005
//   pid=4321 #14 tid=4321 R #13 window WM_HSCROLL -> 0
//   pid=4321 #15 tid=4321 P 1005 WM_LBUTTONUP x=30 y=9 keys=0x0
//   pid=4322 #1 tid=4322 C - FindWindowW class="Dialog" title="Zelto Equaliser"
//   pid=4322 #2 tid=4322 R #1 - FindWindowW -> window
//   pid=4321 lost 3
//
// The process, the line's number in it, the thread that took the message;
// then S for a message sent to the window (its procedure runs), P for one
// posted to it as the thread takes it from its queue, C for a call, and R
// for the answer of the S or C line it names, "->" and the answer after it.
// The window is "window" for the spied window, a control's id for one of
// its controls, "-" for a call; the message's name and its parameters are
// formats/message_text.h's words, a text in them quoted as window lines quote
// one (window_line.h). "lost N": N lines the spy was too slow to take.
//
// Portable C++17: the handheld writes it, `handheld spy` and the comparison
// with the Windows build read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace handheld::gwes {

struct SpyLine {
    enum class Kind { Sent, Posted, Call, Returned, Lost };
    long long pid = 0;
    Kind kind = Kind::Sent;
    std::uint64_t number = 0;  // the line's #N; Lost: how many were lost
    long long thread = 0;      // tid=
    std::uint64_t answers = 0; // Returned: the #N of its S or C line
    std::string window;        // "window", a control's id, or "-"
    std::string name;          // the message's or the call's
    std::vector<std::string> parameters;
    std::string result; // Returned: what follows "->"

    bool operator==(const SpyLine& other) const {
        return pid == other.pid && kind == other.kind && number == other.number &&
               thread == other.thread && answers == other.answers && window == other.window &&
               name == other.name && parameters == other.parameters && result == other.result;
    }
};

// The line, without its newline.
std::string FormatSpyLine(const SpyLine& line);
// Nothing for a line of another shape.
std::optional<SpyLine> ParseSpyLine(std::string_view line);

} // namespace handheld::gwes
