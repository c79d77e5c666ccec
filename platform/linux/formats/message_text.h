// Window messages as people read them: each message the platform's headers
// declare by its name, and a message's parameters as the words a message
// spy prints ("code=TB_THUMBTRACK pos=64 control=1005"), windows named as the
// caller names them (a control by its id). The one table of message names:
// `handheld send` takes messages by them, the spy writes them, the Wine
// driver records the dialog's messages with them.
//
// Portable C++17 over the Win32 headers: the handheld's own (platform/include)
// and the desktop's (the Windows build) give the same numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace handheld::gwes {

// The class of the window a message is for, as far as it decides what the
// message's number means: a class's own messages start at WM_USER (a
// dialog's DM_GETDEFID and a trackbar's TBM_GETPOS are both WM_USER).
enum class WindowKind { Other, Dialog, Button, Static, Trackbar };
// By the class's name, in any case: "Dialog" (or the desktop's "#32770"),
// "button", "static", "msctls_trackbar32".
WindowKind KindOfClass(std::string_view className);

// "WM_HSCROLL", "TBM_SETPOS"; a number no name stands for as "0x0419".
std::string MessageName(std::uint32_t message, WindowKind kind);
// The message a name stands for, in any case; nothing for no message.
std::optional<std::uint32_t> MessageByName(std::string_view name);

// How the caller names the windows and reads the text a message's
// parameters point to.
class ParameterReader {
  public:
    virtual ~ParameterReader() = default;
    // A window handle: "none" for null, "window" for the window spied on, a
    // control's id for one of its controls, "other" for another window of
    // its process, "elsewhere" for a window of another process.
    virtual std::string Window(std::uint64_t handle) const = 0;
    // The text a WM_SETTEXT points to, quoted; empty when it cannot be read.
    virtual std::string Text(std::uint64_t pointer) const = 0;
};

// The parameters' words, in the order the message's reference gives them:
// WM_HSCROLL "code=TB_THUMBTRACK pos=64 control=1005" (the position only for
// the thumb's codes, or when the word holds one anyway), WM_COMMAND
// "id=1002 code=0 control=1002", WM_INITDIALOG "focus=1001 param=0x0", mouse
// messages "x=30 y=9 keys=0x1", keys "key=VK_TAB"... A message the table
// does not know gives "wParam=0x.. lParam=0x..".
std::vector<std::string> DescribeParameters(std::uint32_t message, WindowKind kind,
                                            std::uint64_t wParam, std::uint64_t lParam,
                                            const ParameterReader& reader);

// A procedure's answer: in decimal from -65536 to 65535, else in hex (a
// DM_GETDEFID's 0x534b0001).
std::string DescribeResult(std::int64_t result);

// The words of the calls a spy is told of, their texts in UTF-8 (null for a
// null pointer): FindWindowW "class="Dialog" title="Zelto Equaliser"", and
// MessageBoxW "text="..." caption="Error" type=0x00040010".
std::vector<std::string> FindWindowWords(const char* className, const char* title);
std::vector<std::string> MessageBoxWords(const char* text, const char* caption, std::uint32_t type);

} // namespace handheld::gwes
