// What this process answers about its own windows when another process (or
// the `handheld` command) asks, as one table of verb, count of arguments and
// answer: listing windows and controls, finding, showing and bringing a
// window to the front, sending it a message, and input to its controls
// (input_requests.cpp). Requests arrive on the window server's threads;
// whatever touches a window's procedure runs on the window's own thread.
#include "remote/window_requests.h"

#include "base/text.h"
#include "formats/control_line.h"
#include "formats/layout_line.h"
#include "formats/window_line.h"
#include "gwes/screen.h"
#include "gwes/window_class.h"
#include "gwes/spy.h"
#include "gwes/thread_queue.h"
#include "gwes/window_table.h"
#include "remote/cross_process_messages.h"
#include "remote/input_requests.h"
#include "remote/process_state.h"
#include "remote/request_parts.h"

#include <commctrl.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

namespace handheld::remote {

using gwes::BaseUnits;
using gwes::ChildrenOf;
using gwes::ControlLine;
using gwes::DialogBaseUnits;
using gwes::FirstWindowWhere;
using gwes::FormatControlLine;
using gwes::FormatLayoutLine;
using gwes::FormatWindowLine;
using gwes::IsLocalWindow;
using gwes::LayoutOf;
using gwes::LookForSpies;
using gwes::ReadWindow;
using gwes::RunOnThread;
using gwes::SameText;
using gwes::ThreadFocus;
using gwes::WindowExists;
using gwes::WindowState;

namespace {

// How long a request waits for the window's thread to answer it: longer than
// any handling the program does, as the input path waits for its input.
constexpr DWORD kAnswerWithinMs = 10000;

// A window of this process named by a request argument; null when there is
// none.
HWND NamedWindow(const std::string& text) {
    HWND window = ParseWindowHandle(text);
    return window && IsLocalWindow(window) && WindowExists(window) ? window : NULL;
}

Reply ListWindows() {
    std::string out;
    FirstWindowWhere(NULL, [&out](const WindowState& state) {
        if (!(state.style & WS_CHILD))
            out +=
                FormatWindowLine({FormatWindowHandle(state.handle), (state.style & WS_VISIBLE) != 0,
                                  WideToUtf8(state.className), WideToUtf8(state.text)}) +
                '\n';
        return false; // every window is looked at
    });
    return Done(out);
}

// Each control's line; on the window's thread.
std::string ControlLines(HWND window) {
    std::string out;
    for (HWND control : ChildrenOf(window)) {
        enum class Kind { Other, CheckBox, Trackbar } kind = Kind::Other;
        ControlLine line;
        if (!ReadWindow(control, [&](const WindowState& state) {
                DWORD style = state.style & 0x0F;
                if (SameText(state.className, L"button") &&
                    (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_3STATE ||
                     style == BS_AUTO3STATE))
                    kind = Kind::CheckBox;
                else if (SameText(state.className, TRACKBAR_CLASSW))
                    kind = Kind::Trackbar;
                line.id = static_cast<short>(state.id);
                line.className = Lower(state.className);
                line.enabled = !(state.style & WS_DISABLED);
                line.shown = (state.style & WS_VISIBLE) != 0;
                line.text = WideToUtf8(state.text);
            }))
            continue;
        // The control's own state, asked of it on its thread.
        if (kind == Kind::CheckBox)
            line.checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (kind == Kind::Trackbar)
            line.trackbar = ControlLine::Trackbar{SendMessageW(control, TBM_GETPOS, 0, 0),
                                                  SendMessageW(control, TBM_GETRANGEMIN, 0, 0),
                                                  SendMessageW(control, TBM_GETRANGEMAX, 0, 0)};
        line.focused = control == ThreadFocus();
        out += FormatControlLine(line) + '\n';
    }
    return out;
}

// The window's controls, listed on its own thread in one trip: asking each
// control's state of it there is a call, where from here every question
// would be a trip to that thread and back.
Reply ListControls(HWND window) {
    DWORD thread = 0;
    if (!ReadWindow(window, [&](const WindowState& state) { thread = state.thread; }))
        return Failed("the window is gone");
    std::string out;
    bool listed = false;
    RunOnThread(
        thread,
        [&] {
            out = ControlLines(window);
            listed = true;
            return LRESULT(0);
        },
        kAnswerWithinMs);
    return listed ? Done(out) : Failed("the window's thread did not answer");
}

// {"layout", WINDOW}: each control's style and place in dialog units, from
// the window table alone.
Reply ListLayout(HWND window) {
    const BaseUnits units = DialogBaseUnits();
    std::string out;
    for (HWND control : ChildrenOf(window))
        ReadWindow(control, [&](const WindowState& state) {
            out += FormatLayoutLine(LayoutOf(static_cast<short>(state.id), state.style,
                                             state.rect.left, state.rect.top, state.rect.right,
                                             state.rect.bottom, units.x, units.y)) +
                   '\n';
        });
    return Done(out);
}

// {"send", WINDOW, MSG, WPARAM, LPARAM} to the window, or {..., ID} to its
// control ID.
constexpr const char* kSendTakes = "send takes MSG WPARAM LPARAM as numbers, and a control";

Reply Send(HWND window, const Request& request) {
    long long message;
    unsigned long long wParam, lParam;
    if (!ParseNumber(request[2], message) || !ParseParameter(request[3], wParam) ||
        !ParseParameter(request[4], lParam))
        return Failed(kSendTakes);
    if (request.size() == 6) {
        std::string why;
        std::optional<HWND> control = NamedControl(window, request[5], why);
        if (!control)
            return Failed(why);
        window = *control;
    }
    UINT number = static_cast<UINT>(message);
    if (HowMessageCrosses(number) != Crossing::AsNumbers) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04x", number);
        return Failed(std::string("message ") + hex + " (" + PointerMessageName(number) +
                      ") carries a pointer, and only numbers cross processes");
    }
    LRESULT result =
        SendMessageW(window, number, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    return Done(std::to_string(result));
}

// {"settext", WINDOW, TEXT}: WM_SETTEXT with the text itself; its result.
Reply SetText(HWND window, const std::string& text) {
    std::wstring wide = Utf8ToWide(text);
    return Done(std::to_string(
        SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()))));
}

// {"gettext", WINDOW, COUNT}: WM_GETTEXT into a buffer of COUNT characters
// (the terminating null included) here; the text that came back.
Reply GetText(HWND window, const std::string& countText) {
    long long count;
    if (!ParseNumber(countText, count) || count < 0)
        return Failed("not a character count: " + countText);
    // No larger than the text needs, whatever the caller's buffer.
    long long needed = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0) + 1;
    std::wstring buffer(static_cast<size_t>(std::min(count, needed)), L'\0');
    if (buffer.empty())
        return Done("");
    LRESULT length =
        SendMessageW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(std::clamp<size_t>(static_cast<size_t>(length), 0, buffer.size() - 1));
    return Done(WideToUtf8(buffer));
}

// {"find", "*" or "=CLASS", "*" or "=TITLE"}
Reply Find(HWND, const Request& request) {
    auto wanted = [](const std::string& pattern, const std::wstring& value, bool ignoreCase) {
        if (pattern == "*")
            return true;
        std::wstring text = Utf8ToWide(pattern.substr(1));
        return ignoreCase ? SameText(text, value) : text == value;
    };
    if (HWND window = FirstWindowWhere(NULL, [&](const WindowState& state) {
            return !(state.style & WS_CHILD) && wanted(request[1], state.className, true) &&
                   wanted(request[2], state.text, false);
        }))
        return Done(FormatWindowHandle(window));
    return Failed("no such window");
}

// The table's answers, each given the window its request names (null for a
// request about the whole process) and the request.

Reply AnswerWindows(HWND, const Request&) {
    return ListWindows();
}

Reply AnswerSpy(HWND, const Request&) {
    LookForSpies();
    return Done();
}

Reply AnswerHeldRequest(HWND, const Request& request) {
    return AnswerHeld(request);
}

Reply AnswerControls(HWND window, const Request&) {
    return ListControls(window);
}

Reply AnswerLayout(HWND window, const Request&) {
    return ListLayout(window);
}

Reply AnswerShow(HWND window, const Request& request) {
    long long command;
    if (!ParseNumber(request[2], command))
        return Failed("not a show command: " + request[2]);
    return Done(ShowWindow(window, static_cast<int>(command)) ? "1" : "0");
}

Reply AnswerForeground(HWND window, const Request&) {
    return Done(SetForegroundWindow(window) ? "1" : "0");
}

Reply AnswerVisible(HWND window, const Request&) {
    return Done(IsWindowVisible(window) ? "1" : "0");
}

Reply AnswerSetText(HWND window, const Request& request) {
    return SetText(window, request[2]);
}

Reply AnswerGetText(HWND window, const Request& request) {
    return GetText(window, request[2]);
}

// Whom a request is about: the whole process, or one of its windows, named
// by the request's first argument.
enum class About { Process, Window };

constexpr std::size_t kAny = SIZE_MAX;

struct WindowRequest {
    const char* verb;
    About about;
    // How many arguments follow the verb, the window included.
    std::size_t fewest, most;
    // The reply to another count; null: it is no request of the table's,
    // and a service's verb of the name may still answer it.
    const char* otherCount;
    // May wait on a window's thread or another process (window_server.h's MayBlock);
    // false: answered from the window table alone.
    bool mayBlock;
    Reply (*answer)(HWND window, const Request& request);
};

const WindowRequest kWindowRequests[] = {
    {"windows", About::Process, 0, kAny, nullptr, false, AnswerWindows},
    {"find", About::Process, 2, 2, "find takes a class and a title", false, Find},
    {"spy", About::Process, 0, 0, "spy takes nothing", true, AnswerSpy},
    {"held", About::Process, 0, 1, "held takes at most a window", true, AnswerHeldRequest},
    {"controls", About::Window, 1, kAny, nullptr, true, AnswerControls},
    {"layout", About::Window, 1, kAny, nullptr, true, AnswerLayout},
    {"show", About::Window, 2, 2, nullptr, true, AnswerShow},
    {"foreground", About::Window, 1, kAny, nullptr, true, AnswerForeground},
    {"visible", About::Window, 1, kAny, nullptr, true, AnswerVisible},
    {"send", About::Window, 4, 5, kSendTakes, true, Send},
    {"settext", About::Window, 2, 2, nullptr, true, AnswerSetText},
    {"gettext", About::Window, 2, 2, nullptr, true, AnswerGetText},
    {"key", About::Window, 2, 2, nullptr, true, AnswerKey},
    {"release", About::Window, 1, 1, nullptr, true, AnswerRelease},
    {"click", About::Window, 2, 3, nullptr, true, AnswerClick},
    {"slide", About::Window, 3, 4, nullptr, true, AnswerSlide},
};

const WindowRequest* TableRow(const std::string& verb) {
    for (const WindowRequest& row : kWindowRequests)
        if (verb == row.verb)
            return &row;
    return nullptr;
}

bool CountFits(const WindowRequest& row, const Request& request) {
    const std::size_t count = request.size() - 1;
    return count >= row.fewest && count <= row.most;
}

struct Verbs {
    std::mutex lock;
    std::map<std::string, RequestAnswer> ofProcess;
    std::map<std::string, WindowVerbAnswer> ofWindow;
};

Verbs& TheVerbs() {
    static Verbs* verbs = new Verbs; // used by request threads still running at exit
    return *verbs;
}

template <typename Answer>
std::optional<Answer> Answerer(const std::map<std::string, Answer>& answers,
                               const std::string& verb) {
    std::lock_guard<std::mutex> guard(TheVerbs().lock);
    auto found = answers.find(verb);
    if (found == answers.end())
        return std::nullopt;
    return found->second;
}

} // namespace

std::string FormatWindowHandle(HWND window) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(window));
    return text;
}

HWND ParseWindowHandle(const std::string& text) {
    long long value;
    return ParseNumber(text, value) ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value))
                                    : NULL;
}

void AnswerVerb(const std::string& verb, RequestAnswer answer) {
    std::lock_guard<std::mutex> guard(TheVerbs().lock);
    TheVerbs().ofProcess[verb] = std::move(answer);
}

void AnswerWindowVerb(const std::string& verb, WindowVerbAnswer answer) {
    std::lock_guard<std::mutex> guard(TheVerbs().lock);
    TheVerbs().ofWindow[verb] = std::move(answer);
}

bool RequestMayBlock(const Request& request) {
    if (request.empty())
        return true;
    const WindowRequest* row = TableRow(request[0]);
    // A service's own verb is the service's, however it answers.
    return !row || row->mayBlock || Answerer(TheVerbs().ofProcess, request[0]);
}

Reply AnswerWindowRequest(const Request& request) {
    if (request.empty())
        return Failed("empty request");
    const std::string& verb = request[0];
    if (std::optional<RequestAnswer> answer = Answerer(TheVerbs().ofProcess, verb))
        return (*answer)(request);
    const WindowRequest* row = TableRow(verb);
    if (row && row->about == About::Process) {
        if (!CountFits(*row, request))
            return Failed(row->otherCount);
        return row->answer(NULL, request);
    }
    if (request.size() < 2)
        return Failed(verb + " needs a window");
    HWND handle = NamedWindow(request[1]);
    if (!handle)
        return Failed("no such window: " + request[1]);
    if (row && CountFits(*row, request))
        return row->answer(handle, request);
    if (row && row->otherCount)
        return Failed(row->otherCount);
    if (std::optional<WindowVerbAnswer> answer = Answerer(TheVerbs().ofWindow, verb))
        return (*answer)(handle, request);
    return Failed("not a request: " + verb);
}

} // namespace handheld::remote
