// What this process answers about its own windows when another process (or
// the `handheld` command) asks: listing windows and controls, finding,
// showing and bringing a window to the front, sending it a message, and
// input to its controls. Requests arrive on the window server's threads;
// whatever touches a window's procedure runs on the window's own thread.
#include "gwes/capture.h"
#include "gwes/control_line.h"
#include "gwes/cross_process_messages.h"
#include "gwes/input.h"
#include "gwes/layout_line.h"
#include "gwes/remote/window_server.h"
#include "gwes/screen.h"
#include "gwes/thread_queue.h"
#include "gwes/window_class.h"
#include "gwes/window_line.h"
#include "gwes/window_requests.h"
#include "gwes/window_table.h"

#include <commctrl.h>

#include "base/text.h"
#include "gwes/controls/trackbar_geometry.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cwctype>
#include <map>
#include <mutex>

namespace handheld::gwes {

namespace {

// How long a request waits for the window's thread to answer it: longer than
// any handling the program does, as the input path waits for its input.
constexpr DWORD kAnswerWithinMs = 10000;

using remote::Reply;
using remote::Request;

Reply Done(const std::string& body = "") {
    return Reply{0, body};
}
Reply Failed(const std::string& why) {
    return Reply{1, why};
}

std::string Quoted(const std::wstring& text) {
    return QuoteText(WideToUtf8(text));
}

std::string Lower(const std::wstring& text) {
    std::wstring lower;
    for (wchar_t c : text)
        lower += static_cast<wchar_t>(std::towlower(c));
    return WideToUtf8(lower);
}

// A window of this process named by a request argument; null when there is
// none.
HWND NamedWindow(const std::string& text) {
    HWND window = ParseWindowHandle(text);
    return window && IsLocalWindow(window) && WindowExists(window) ? window : NULL;
}

bool ParseNumber(const std::string& text, long long& value) {
    try {
        size_t used = 0;
        value = std::stoll(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// A message parameter: any 64-bit pattern, as a signed decimal or in hex
// (the handheld command sends negative ones as their two's complement).
bool ParseParameter(const std::string& text, unsigned long long& value) {
    try {
        size_t used = 0;
        value = !text.empty() && text[0] == '-'
                    ? static_cast<unsigned long long>(std::stoll(text, &used, 0))
                    : std::stoull(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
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

std::optional<HWND> NamedControl(HWND window, const std::string& text, std::string& why) {
    long long id;
    if (!ParseNumber(text, id)) {
        why = "not a control id: " + text;
        return std::nullopt;
    }
    short wanted = static_cast<short>(id);
    if (HWND control = FirstWindowWhere(window, [wanted](const WindowState& state) {
            return static_cast<short>(state.id) == wanted;
        }))
        return control;
    why = "the window has no control " + text;
    return std::nullopt;
}

Reply Outcome(bool ok, const std::string& why) {
    return ok ? Done() : Failed(why);
}

std::string ClassOf(HWND window) {
    std::wstring name;
    ReadWindow(window, [&name](const WindowState& state) { name = state.className; });
    return Lower(name);
}

std::string TextOf(HWND window) {
    std::wstring text;
    ReadWindow(window, [&text](const WindowState& state) { text = state.text; });
    return Quoted(text);
}

// A window as a reason names it: "control 1004 (msctls_trackbar32)", or
// "menu_worker "TITLE"" for a window that is no control.
std::string Named(HWND window) {
    std::optional<WindowFacts> facts = FindWindowFacts(window);
    if (facts && (facts->style & WS_CHILD))
        return "control " + std::to_string(static_cast<short>(facts->id)) + " (" + ClassOf(window) +
               ")";
    return ClassOf(window) + " " + TextOf(window);
}

// Why the stylus cannot reach `control` of `window`, the way the user would
// find it: the window or the control is hidden, or another window is in
// front of it; empty when it can. Said before the stylus goes down, since a
// tap where a hidden control stands reaches whatever is there instead.
std::string WhyOutOfReach(HWND window, HWND control, const std::string& id) {
    if (!IsWindowVisible(window))
        return HiddenWindowReason(window);
    if (!IsWindowVisible(control))
        return "control " + id + " (" + ClassOf(control) + ") is hidden and takes no input";
    // One stylus: while it is held down on a window, it can tap nothing else.
    if (HWND held = CaptureWindow(); held && !IsWithin(held, control))
        return "the stylus is held down on " + Named(held) + ", so it cannot reach control " + id +
               " until it is lifted";
    HWND there = WindowAtPoint(CentreOf(control));
    if (there && !IsWithin(there, control))
        return "control " + id + " is behind " + ClassOf(there) + " " + TextOf(there);
    return "";
}

bool IsTrackbar(HWND control) {
    return SameText(Utf8ToWide(ClassOf(control)), TRACKBAR_CLASSW);
}

// A trackbar's geometry in screen coordinates, its range and position, as
// its own thread sees them.
struct TrackbarPlace {
    RECT rect;
    TrackbarGeometry geometry;
    int minimum, maximum, position;
    RECT Thumb() const {
        RECT thumb = ThumbRect(geometry, minimum, maximum, position);
        OffsetBy(thumb, rect.left, rect.top);
        return thumb;
    }
    LONG CentreY() const { return rect.top + geometry.centreY; }
    static void OffsetBy(RECT& r, LONG x, LONG y) {
        r.left += x;
        r.right += x;
        r.top += y;
        r.bottom += y;
    }
};

TrackbarPlace PlaceOf(HWND trackbar) {
    TrackbarPlace place;
    GetWindowRect(trackbar, &place.rect);
    place.geometry =
        TrackbarLayout(place.rect.right - place.rect.left, place.rect.bottom - place.rect.top);
    place.minimum = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0));
    place.maximum = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
    place.position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    return place;
}

// Where on a trackbar a click taps: "thumb", the middle of its thumb (a
// press and a release that do not move it); "left-of-thumb" and
// "right-of-thumb", the channel halfway between the thumb and that end of
// it (a page towards that end).
std::optional<POINT> TrackbarPoint(const TrackbarPlace& place, const std::string& where,
                                   std::string& why) {
    RECT thumb = place.Thumb();
    const LONG y = place.CentreY();
    const LONG channelLeft = place.rect.left + place.geometry.channelLeft;
    const LONG channelRight = place.rect.left + place.geometry.channelRight;
    if (where == "thumb")
        return POINT{(thumb.left + thumb.right) / 2, y};
    if (where == "left-of-thumb" && channelLeft < thumb.left)
        return POINT{(channelLeft + thumb.left) / 2, y};
    if (where == "right-of-thumb" && thumb.right < channelRight)
        return POINT{(thumb.right + channelRight) / 2, y};
    if (where == "left-of-thumb" || where == "right-of-thumb") {
        why = "the thumb is at the channel's " +
              std::string(where == "left-of-thumb" ? "left" : "right") + " end";
        return std::nullopt;
    }
    why = "a trackbar is tapped on its thumb, left-of-thumb or right-of-thumb, not " + where;
    return std::nullopt;
}

// {"click", WINDOW, ID} taps the control's centre; {"click", WINDOW, ID,
// WHERE} a trackbar's place (TrackbarPoint), found on its thread as it takes
// the tap.
Reply Click(HWND window, HWND control, const std::string& id, const std::string& where) {
    std::string why = WhyOutOfReach(window, control, id);
    if (!why.empty())
        return Failed(why);
    if (where.empty())
        return Outcome(DeliverTap(CentreOf(control), &why), why);
    if (!IsTrackbar(control))
        return Failed("control " + id + " is no trackbar, and only a trackbar is tapped at " +
                      where);
    auto plan = [control, where](std::vector<POINT>& points, std::string& reason) {
        std::optional<POINT> point = TrackbarPoint(PlaceOf(control), where, reason);
        if (point)
            points = {*point};
        return point.has_value();
    };
    return Outcome(DeliverPlannedStroke(control, 1, plan, &why), why);
}

// How far past a trackbar's end "past-min" and "past-max" take the stylus.
constexpr LONG kPastTheEnd = 8;

// POSITION is a position in the trackbar's range, or "past-min" or
// "past-max": a few pixels beyond the trackbar's left or right end, held to
// the screen, as a stylus dragged past the end of the channel. With `hold`
// the stylus stays down there.
Reply Slide(HWND window, HWND trackbar, const std::string& id, const std::string& positionText,
            Lift lift) {
    if (!IsTrackbar(trackbar)) {
        std::string kind = ClassOf(trackbar);
        return Failed("control " + id + " is " + (kind.find_first_of("aeiou") == 0 ? "an " : "a ") +
                      kind + " control, and only trackbars slide");
    }
    std::string unreachable = WhyOutOfReach(window, trackbar, id);
    if (!unreachable.empty())
        return Failed(unreachable);
    const bool pastMin = positionText == "past-min", pastMax = positionText == "past-max";
    long long target = 0;
    if (!pastMin && !pastMax && !ParseNumber(positionText, target))
        return Failed("not a position: " + positionText);
    // The thumb's way is planned on the trackbar's thread as it takes the
    // stroke, from its range and position then: one trip to that thread.
    auto plan = [=](std::vector<POINT>& points, std::string& why) {
        TrackbarPlace place = PlaceOf(trackbar);
        if (!pastMin && !pastMax && (target < place.minimum || target > place.maximum)) {
            why = "position " + positionText + " is outside " + std::to_string(place.minimum) +
                  ".." + std::to_string(place.maximum);
            return false;
        }
        const RECT& rect = place.rect;
        const LONG y = place.CentreY();
        LONG to = pastMin   ? std::max<LONG>(0, rect.left - kPastTheEnd)
                  : pastMax ? std::min<LONG>(kScreenWidth - 1, rect.right - 1 + kPastTheEnd)
                            : rect.left + ThumbCentreX(place.geometry, place.minimum, place.maximum,
                                                       static_cast<int>(target));
        points = {
            {rect.left + ThumbCentreX(place.geometry, place.minimum, place.maximum, place.position),
             y},
            {to, y}};
        return true;
    };
    std::string why;
    return Outcome(DeliverPlannedStroke(trackbar, 2, plan, &why, lift), why);
}

// {"release", WINDOW}: the stylus held down (a slide with "hold") is lifted
// where it is, to whatever window takes it there; WINDOW names the process.
Reply Release() {
    if (!StylusIsDown())
        return Failed("the stylus is not down on the device's screen");
    std::string why;
    return Outcome(DeliverLift(&why), why);
}

// Never destroyed: a key that ends the program (Escape, Enter) is still
// being pressed by its request's thread while the process exits.
const std::map<std::string, int>& KeyNames() {
    static const auto* names = new std::map<std::string, int>{
        {"tab", VK_TAB},      {"space", VK_SPACE},   {"enter", VK_RETURN}, {"escape", VK_ESCAPE},
        {"left", VK_LEFT},    {"right", VK_RIGHT},   {"up", VK_UP},        {"down", VK_DOWN},
        {"pageup", VK_PRIOR}, {"pagedown", VK_NEXT}, {"home", VK_HOME},    {"end", VK_END}};
    return *names;
}

// Key names are taken in any case (Tab, TAB, tab).
Reply Key(HWND window, const std::string& givenName) {
    if (!IsWindowVisible(window))
        return Failed(HiddenWindowReason(window));
    const std::string name = Lower(Utf8ToWide(givenName));
    bool shifted = name.rfind("shift+", 0) == 0;
    auto found = KeyNames().find(shifted ? name.substr(6) : name);
    if (found == KeyNames().end())
        return Failed("not a key: " + givenName);
    std::string why;
    bool ok = (!shifted || DeliverKey(window, VK_SHIFT, true, &why)) &&
              DeliverKey(window, found->second, true, &why) &&
              DeliverKey(window, found->second, false, &why) &&
              (!shifted || DeliverKey(window, VK_SHIFT, false, &why));
    // A key that ended the window (Escape, Enter) was handled: the rest of
    // the press has nowhere to go.
    return Outcome(ok || !IsWindow(window), why);
}

// {"send", WINDOW, MSG, WPARAM, LPARAM} to the window, or {..., ID} to its
// control ID.
Reply Send(HWND window, const Request& request) {
    long long message;
    unsigned long long wParam, lParam;
    if ((request.size() != 5 && request.size() != 6) || !ParseNumber(request[2], message) ||
        !ParseParameter(request[3], wParam) || !ParseParameter(request[4], lParam))
        return Failed("send takes MSG WPARAM LPARAM as numbers, and a control");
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

// {"find", "*" or "=CLASS", "*" or "=TITLE"}
Reply Find(const Request& request) {
    if (request.size() != 3)
        return Failed("find takes a class and a title");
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

bool RequestMayBlock(const remote::Request& request) {
    // A service's own verb is the service's, however it answers.
    return request.empty() || (request[0] != "windows" && request[0] != "find") ||
           Answerer(TheVerbs().ofProcess, request[0]);
}

remote::Reply AnswerWindowRequest(const remote::Request& request) {
    if (request.empty())
        return Failed("empty request");
    const std::string& verb = request[0];
    if (std::optional<RequestAnswer> answer = Answerer(TheVerbs().ofProcess, verb))
        return (*answer)(request);
    if (verb == "windows")
        return ListWindows();
    if (verb == "find")
        return Find(request);
    if (request.size() < 2)
        return Failed(verb + " needs a window");
    HWND handle = NamedWindow(request[1]);
    if (!handle)
        return Failed("no such window: " + request[1]);
    if (verb == "controls")
        return ListControls(handle);
    if (verb == "layout")
        return ListLayout(handle);
    if (verb == "show" && request.size() == 3) {
        long long command;
        if (!ParseNumber(request[2], command))
            return Failed("not a show command: " + request[2]);
        return Done(ShowWindow(handle, static_cast<int>(command)) ? "1" : "0");
    }
    if (verb == "foreground")
        return Done(SetForegroundWindow(handle) ? "1" : "0");
    if (verb == "visible")
        return Done(IsWindowVisible(handle) ? "1" : "0");
    if (verb == "send")
        return Send(handle, request);
    if (verb == "settext" && request.size() == 3)
        return SetText(handle, request[2]);
    if (verb == "gettext" && request.size() == 3)
        return GetText(handle, request[2]);
    if (verb == "key" && request.size() == 3)
        return Key(handle, request[2]);
    if (verb == "release" && request.size() == 2)
        return Release();
    const bool click = verb == "click" && (request.size() == 3 || request.size() == 4);
    const bool slide =
        verb == "slide" && (request.size() == 4 || (request.size() == 5 && request[4] == "hold"));
    if (click || slide) {
        std::string why;
        std::optional<HWND> control = NamedControl(handle, request[2], why);
        if (!control)
            return Failed(why);
        return click ? Click(handle, *control, request[2], request.size() == 4 ? request[3] : "")
                     : Slide(handle, *control, request[2], request[3],
                             request.size() == 5 ? Lift::No : Lift::Yes);
    }
    if (std::optional<WindowVerbAnswer> answer = Answerer(TheVerbs().ofWindow, verb))
        return (*answer)(handle, request);
    return Failed("not a request: " + verb);
}

} // namespace handheld::gwes
