#include "remote/input_requests.h"

#include "base/text.h"
#include "gwes/capture.h"
#include "gwes/controls/trackbar_geometry.h"
#include "gwes/input.h"
#include "gwes/screen.h"
#include "gwes/window_class.h"
#include "gwes/window_table.h"
#include "remote/request_parts.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace handheld::remote {

using gwes::CaptureWindow;
using gwes::CentreOf;
using gwes::DeliverKey;
using gwes::DeliverLift;
using gwes::DeliverPlannedStroke;
using gwes::DeliverTap;
using gwes::FindWindowFacts;
using gwes::HiddenWindowReason;
using gwes::IsWithin;
using gwes::kScreenWidth;
using gwes::Lift;
using gwes::SameText;
using gwes::StylusIsDown;
using gwes::ThumbCentreX;
using gwes::ThumbRect;
using gwes::TrackbarGeometry;
using gwes::TrackbarLayout;
using gwes::WindowAtPoint;
using gwes::WindowFacts;

namespace {

// A control as a refusal names it, its text too when it has one: "control
// 1002 (button "Enable equaliser")", "control 1003 (msctls_trackbar32)".
std::string ControlNamed(HWND control, const std::string& id) {
    std::string text = TextOf(control);
    return "control " + id + " (" + ClassOf(control) + (text == "\"\"" ? "" : " " + text) + ")";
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
    if (!IsWindowEnabled(control))
        return ControlNamed(control, id) + " is disabled and takes no input";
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
        return Misfit("not a position: " + positionText);
    auto outside = [positionText](const TrackbarPlace& place) {
        return "position " + positionText + " is outside " + std::to_string(place.minimum) + ".." +
               std::to_string(place.maximum);
    };
    // A position the range does not hold is the caller's mistake, told as
    // one before the stylus goes down; the range is asked again as the
    // stroke is planned, in case the program changed it meanwhile.
    if (!pastMin && !pastMax) {
        TrackbarPlace place = PlaceOf(trackbar);
        if (target < place.minimum || target > place.maximum)
            return Misfit(outside(place));
    }
    // The thumb's way is planned on the trackbar's thread as it takes the
    // stroke, from its range and position then: one trip to that thread.
    auto plan = [=](std::vector<POINT>& points, std::string& why) {
        TrackbarPlace place = PlaceOf(trackbar);
        if (!pastMin && !pastMax && (target < place.minimum || target > place.maximum)) {
            why = outside(place);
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

} // namespace

Reply AnswerKey(HWND window, const Request& request) {
    return Key(window, request[2]);
}

Reply AnswerRelease(HWND, const Request&) {
    return Release();
}

Reply AnswerClick(HWND window, const Request& request) {
    std::string why;
    std::optional<HWND> control = NamedControl(window, request[2], why);
    if (!control)
        return Failed(why);
    return Click(window, *control, request[2], request.size() == 4 ? request[3] : "");
}

Reply AnswerSlide(HWND window, const Request& request) {
    // {"slide", WINDOW, ID, POSITION, "hold"}: nothing but "hold" may follow.
    if (request.size() == 5 && request[4] != "hold")
        return Failed("not a request: slide");
    std::string why;
    std::optional<HWND> control = NamedControl(window, request[2], why);
    if (!control)
        return Failed(why);
    return Slide(window, *control, request[2], request[3],
                 request.size() == 5 ? Lift::No : Lift::Yes);
}

} // namespace handheld::remote
