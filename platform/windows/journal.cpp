/*
 * Each line is text built by a formatter from formats/, given its prefix here and passed to the
 * local Note, which drops it when no device can be had. Spy lines start in Begun, which stamps
 * them with process, thread and a number from one counter shared by the process's threads; layout
 * and soft-key lines carry no number. DialogReader turns the handles and string pointers among a
 * message's parameters into words while they are still valid.
 */
#define HANDHELD_DESKTOP_LAYER
#include "journal.h"

#include "device_memory.h"

#include "formats/layout_line.h"
#include "formats/message_text.h"
#include "formats/spy_line.h"
#include "formats/window_line.h"
#include "formats/soft_key_line.h"

#include <atomic>

namespace handheld::desktop {

namespace {

std::atomic<std::uint64_t> lineNumbers{0};

void Note(const std::string& line) {
    if (Device* device = Device::Current())
        device->Note(line);
}

gwes::SpyLine Begun(gwes::SpyLine::Kind kind) {
    gwes::SpyLine line;
    line.pid = static_cast<long long>(GetCurrentProcessId());
    line.kind = kind;
    line.number = ++lineNumbers;
    line.thread = static_cast<long long>(GetCurrentThreadId());
    return line;
}

// Names windows as the spy does: the dialog, its controls by id, none, other.
class DialogReader : public gwes::ParameterReader {
  public:
    explicit DialogReader(HWND dialog) : dialog_(dialog) {}
    std::string Window(std::uint64_t handle) const override {
        HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
        if (!window)
            return "none";
        if (window == dialog_)
            return "window";
        // The id is cut to 16 bits and read as signed, so a control with id 0xFFFF is written as
        // -1.
        if (IsChild(dialog_, window))
            return std::to_string(static_cast<short>(GetDlgCtrlID(window)));
        // Stays 0 when the handle names no window, which then reads as "elsewhere".
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        return process == GetCurrentProcessId() ? "other" : "elsewhere";
    }
    std::string Text(std::uint64_t pointer) const override {
        return gwes::QuoteText(
            Utf8(reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(pointer))));
    }

  private:
    HWND dialog_;
};

} // namespace

std::string Utf8(const wchar_t* text) {
    if (!text || !*text)
        return std::string();
    // Given -1, the call counts the terminating null too: "ab" gives 3, and the last byte is cut
    // off below.
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, NULL, NULL);
    narrow.resize(narrow.size() - 1); // its terminating null
    return narrow;
}

// The dialog procedure calls this before the program's own, so text that lParam points at is read
// as it was sent.
void JournalMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    gwes::SpyLine line = Begun(gwes::SpyLine::Kind::Sent);
    line.window = "window";
    line.name = gwes::MessageName(message, gwes::WindowKind::Dialog);
    line.parameters = gwes::DescribeParameters(
        message, gwes::WindowKind::Dialog, static_cast<std::uint64_t>(wParam),
        static_cast<std::uint64_t>(lParam), DialogReader(dialog));
    Note("spy " + gwes::FormatSpyLine(line));
}

void JournalLayout(HWND dialog) {
    // The font's base units, as MapDialogRect turns 4 units across and 8
    // down into pixels.
    RECT units = {0, 0, 4, 8};
    if (!MapDialogRect(dialog, &units))
        return;
    for (HWND control = GetWindow(dialog, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        RECT rect = {};
        GetWindowRect(control, &rect);
        // The rectangle is converted as two points, from screen to the dialog's client
        // coordinates.
        MapWindowPoints(NULL, dialog, reinterpret_cast<POINT*>(&rect), 2);
        Note("layout " +
             gwes::FormatLayoutLine(gwes::LayoutOf(
                 static_cast<short>(GetDlgCtrlID(control)),
                 static_cast<std::uint32_t>(GetWindowLongW(control, GWL_STYLE)), rect.left,
                 rect.top, rect.right, rect.bottom, units.right, units.bottom)));
    }
}

void JournalSoftKey(bool right, UINT id, const std::wstring& label) {
    Note("softkey " + shell::FormatSoftKeyLine({right, id, Utf8(label.c_str())}));
}

void JournalCall(const char* function, const std::vector<std::string>& parameters,
                 const std::string& result) {
    gwes::SpyLine call = Begun(gwes::SpyLine::Kind::Call);
    call.window = "-";
    call.name = function;
    call.parameters = parameters;
    Note("spy " + gwes::FormatSpyLine(call));
    gwes::SpyLine answer = Begun(gwes::SpyLine::Kind::Returned);
    answer.answers = call.number;
    answer.window = "-";
    answer.name = function;
    answer.result = result;
    Note("spy " + gwes::FormatSpyLine(answer));
}

} // namespace handheld::desktop
