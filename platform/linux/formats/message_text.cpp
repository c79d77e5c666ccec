/*
 * Turns window messages, their parameters and results, and the arguments of two window calls into
 * readable words, and a message's name back into its number. The constant tables pair each name
 * with its value and are searched from the front, the first match winning. DescribeParameters
 * divides the messages at WM_USER, since numbers from there on depend on the window's kind, and
 * hands trackbar, scroll and mouse messages to helpers. Window handles and the text of WM_SETTEXT
 * go through the caller's ParameterReader, which must therefore know the process they belong to.
 */
#include "formats/message_text.h"

#include "formats/window_line.h"

#include <windows.h>

#include <commctrl.h>

#include <cctype>
#include <cstdio>

namespace handheld::gwes {

namespace {

struct Named {
    const char* name;
    std::uint32_t number;
    WindowKind kind; // for a class's own messages (WM_USER on); Other for all
};

// Every message the platform's headers declare, by the header's own
// constant, so that a name cannot stand for another number than the
// program's. DM_, BM_ and TBM_ are the dialog's, the button's and the
// trackbar's.
#define HANDHELD_MESSAGE(name)                                                                     \
    { #name, name, WindowKind::Other }
// The # operator keeps the constant's spelling while the plain use expands to its number. Another
// macro passing its argument on to these would expand the constant first, and the number would
// become the name.
#define HANDHELD_CLASS_MESSAGE(name, kind)                                                         \
    { #name, name, WindowKind::kind }
// The BM_ numbers lie below WM_USER and clash with no other class, so they are entered for all
// kinds. A new entry gives a message its name only; its parameters stay raw until
// DescribeParameters has a case for it.
const Named kMessages[] = {
    HANDHELD_MESSAGE(WM_NULL),
    HANDHELD_MESSAGE(WM_CREATE),
    HANDHELD_MESSAGE(WM_DESTROY),
    HANDHELD_MESSAGE(WM_MOVE),
    HANDHELD_MESSAGE(WM_SIZE),
    HANDHELD_MESSAGE(WM_ACTIVATE),
    HANDHELD_MESSAGE(WM_SETFOCUS),
    HANDHELD_MESSAGE(WM_KILLFOCUS),
    HANDHELD_MESSAGE(WM_ENABLE),
    HANDHELD_MESSAGE(WM_SETTEXT),
    HANDHELD_MESSAGE(WM_GETTEXT),
    HANDHELD_MESSAGE(WM_GETTEXTLENGTH),
    HANDHELD_MESSAGE(WM_PAINT),
    HANDHELD_MESSAGE(WM_CLOSE),
    HANDHELD_MESSAGE(WM_QUIT),
    HANDHELD_MESSAGE(WM_SHOWWINDOW),
    HANDHELD_MESSAGE(WM_CANCELMODE),
    HANDHELD_MESSAGE(WM_SETFONT),
    HANDHELD_MESSAGE(WM_GETDLGCODE),
    HANDHELD_MESSAGE(WM_KEYDOWN),
    HANDHELD_MESSAGE(WM_KEYUP),
    HANDHELD_MESSAGE(WM_CHAR),
    HANDHELD_MESSAGE(WM_INITDIALOG),
    HANDHELD_MESSAGE(WM_COMMAND),
    HANDHELD_MESSAGE(WM_SYSCOMMAND),
    HANDHELD_MESSAGE(WM_TIMER),
    HANDHELD_MESSAGE(WM_HSCROLL),
    HANDHELD_MESSAGE(WM_VSCROLL),
    HANDHELD_MESSAGE(WM_MOUSEMOVE),
    HANDHELD_MESSAGE(WM_LBUTTONDOWN),
    HANDHELD_MESSAGE(WM_LBUTTONUP),
    HANDHELD_MESSAGE(WM_CAPTURECHANGED),
    HANDHELD_MESSAGE(WM_USER),
    HANDHELD_MESSAGE(BM_GETCHECK),
    HANDHELD_MESSAGE(BM_SETCHECK),
    HANDHELD_MESSAGE(BM_GETSTATE),
    HANDHELD_MESSAGE(BM_SETSTATE),
    HANDHELD_MESSAGE(BM_CLICK),
    HANDHELD_CLASS_MESSAGE(DM_GETDEFID, Dialog),
    HANDHELD_CLASS_MESSAGE(TBM_GETPOS, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_GETRANGEMIN, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_GETRANGEMAX, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_SETPOS, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_SETRANGE, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_SETRANGEMIN, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_SETRANGEMAX, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_SETPAGESIZE, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_GETPAGESIZE, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_SETLINESIZE, Trackbar),
    HANDHELD_CLASS_MESSAGE(TBM_GETLINESIZE, Trackbar),
};

const Named kScrollCodes[] = {
    HANDHELD_MESSAGE(TB_LINEUP),        HANDHELD_MESSAGE(TB_LINEDOWN),
    HANDHELD_MESSAGE(TB_PAGEUP),        HANDHELD_MESSAGE(TB_PAGEDOWN),
    HANDHELD_MESSAGE(TB_THUMBPOSITION), HANDHELD_MESSAGE(TB_THUMBTRACK),
    HANDHELD_MESSAGE(TB_TOP),           HANDHELD_MESSAGE(TB_BOTTOM),
    HANDHELD_MESSAGE(TB_ENDTRACK),
};

// A key missing here is shown by its number, so the letter A reads "key=0x41".
const Named kKeys[] = {
    HANDHELD_MESSAGE(VK_TAB),    HANDHELD_MESSAGE(VK_RETURN), HANDHELD_MESSAGE(VK_SHIFT),
    HANDHELD_MESSAGE(VK_ESCAPE), HANDHELD_MESSAGE(VK_SPACE),  HANDHELD_MESSAGE(VK_PRIOR),
    HANDHELD_MESSAGE(VK_NEXT),   HANDHELD_MESSAGE(VK_END),    HANDHELD_MESSAGE(VK_HOME),
    HANDHELD_MESSAGE(VK_LEFT),   HANDHELD_MESSAGE(VK_UP),     HANDHELD_MESSAGE(VK_RIGHT),
    HANDHELD_MESSAGE(VK_DOWN),   HANDHELD_MESSAGE(VK_F1),     HANDHELD_MESSAGE(VK_F2),
};

const Named kActivations[] = {
    HANDHELD_MESSAGE(WA_INACTIVE),
    HANDHELD_MESSAGE(WA_ACTIVE),
    HANDHELD_MESSAGE(WA_CLICKACTIVE),
};
#undef HANDHELD_MESSAGE
#undef HANDHELD_CLASS_MESSAGE

// `digits` is the least number of digits after "0x", filled with zeros: 0x419 with 4 gives
// "0x0419", and 0 with none asked gives "0x0". The buffer holds the longest result, "0x" and 16
// digits.
std::string Hex(std::uint64_t value, int digits = 0) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string Decimal(long long value) {
    return std::to_string(value);
}

// Taking the table by reference keeps its length N, so the tables need no end marker.
template <std::size_t N>
std::string NameIn(const Named (&table)[N], std::uint32_t number, int hexDigits) {
    for (const Named& named : table)
        if (named.number == number)
            return named.name;
    return Hex(number, hexDigits);
}

std::uint32_t Low(std::uint64_t word) {
    return static_cast<std::uint32_t>(word & 0xFFFF);
}
std::uint32_t High(std::uint64_t word) {
    return static_cast<std::uint32_t>((word >> 16) & 0xFFFF);
}
// Going through 16 bits brings the sign back: 0xFFF6 becomes -10, not 65526.
long long Signed16(std::uint32_t word) {
    return static_cast<short>(static_cast<std::uint16_t>(word));
}

std::string Lower(std::string_view text) {
    std::string lower;
    // std::tolower is undefined for a negative char, hence the cast to unsigned char, which
    // matters for bytes above 0x7F.
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::vector<std::string> Scroll(std::uint64_t wParam, std::uint64_t lParam,
                                const ParameterReader& reader) {
    const std::uint32_t code = Low(wParam);
    std::vector<std::string> words = {"code=" + NameIn(kScrollCodes, code, 0)};
    // "For the TB_THUMBPOSITION and TB_THUMBTRACK notification codes, the
    // high-order word of the wParam parameter specifies the position of the
    // slider. For all other notification codes, the high-order word is zero."
    if (code == TB_THUMBTRACK || code == TB_THUMBPOSITION || High(wParam))
        words.push_back("pos=" + Decimal(High(wParam)));
    words.push_back("control=" + reader.Window(lParam));
    return words;
}

// Coordinates are signed because a window that has captured the mouse also gets positions left of
// it or above it.
std::vector<std::string> Mouse(std::uint64_t wParam, std::uint64_t lParam) {
    return {"x=" + Decimal(Signed16(Low(lParam))), "y=" + Decimal(Signed16(High(lParam))),
            "keys=" + Hex(wParam)};
}

std::vector<std::string> OfTrackbar(std::uint32_t message, std::uint64_t wParam,
                                    std::uint64_t lParam) {
    // Only the low 32 bits count, read as signed: 0xFFFFFFF4 is -12 whether or not the sign was
    // carried into the upper half.
    const long long value = static_cast<long long>(static_cast<std::int32_t>(lParam));
    switch (message) {
    case TBM_SETPOS:
        return {"redraw=" + Decimal(static_cast<long long>(wParam)), "pos=" + Decimal(value)};
    // Both limits share one lParam, the minimum in the low word: 0x000CFFF4 gives "min=-12
    // max=12".
    case TBM_SETRANGE:
        return {"redraw=" + Decimal(static_cast<long long>(wParam)),
                "min=" + Decimal(Signed16(Low(lParam))), "max=" + Decimal(Signed16(High(lParam)))};
    case TBM_SETRANGEMIN:
        return {"redraw=" + Decimal(static_cast<long long>(wParam)), "min=" + Decimal(value)};
    case TBM_SETRANGEMAX:
        return {"redraw=" + Decimal(static_cast<long long>(wParam)), "max=" + Decimal(value)};
    case TBM_SETPAGESIZE:
    case TBM_SETLINESIZE:
        return {"size=" + Decimal(value)};
    // A TBM_ message added to kMessages without a case here would also end up in this branch and
    // show no parameters.
    default: // the queries
        return {};
    }
}

std::vector<std::string> Unknown(std::uint64_t wParam, std::uint64_t lParam) {
    return {"wParam=" + Hex(wParam), "lParam=" + Hex(lParam)};
}

} // namespace

WindowKind KindOfClass(std::string_view className) {
    const std::string name = Lower(className);
    if (name == "dialog" || name == "#32770")
        return WindowKind::Dialog;
    if (name == "button")
        return WindowKind::Button;
    if (name == "static")
        return WindowKind::Static;
    if (name == "msctls_trackbar32")
        return WindowKind::Trackbar;
    return WindowKind::Other;
}

// Two passes over the table: the window's own kind, then the entries for all kinds. 0x0400 is
// TBM_GETPOS for a trackbar, DM_GETDEFID for a dialog and WM_USER for a button. A number that only
// another class names stays hex, so a button's 0x0405 is not called TBM_SETPOS.
std::string MessageName(std::uint32_t message, WindowKind kind) {
    // The class's own name first: a trackbar's WM_USER is TBM_GETPOS.
    for (WindowKind wanted : {kind, WindowKind::Other})
        for (const Named& named : kMessages)
            if (named.number == message && named.kind == wanted)
                return named.name;
    return Hex(message, 4);
}

// The kind is not asked for, so different names may give one number: WM_USER, DM_GETDEFID and
// TBM_GETPOS all give 0x0400. Hex text as MessageName writes it is not taken.
std::optional<std::uint32_t> MessageByName(std::string_view name) {
    const std::string lower = Lower(name);
    for (const Named& named : kMessages)
        if (Lower(named.name) == lower)
            return named.number;
    return std::nullopt;
}

std::vector<std::string> DescribeParameters(std::uint32_t message, WindowKind kind,
                                            std::uint64_t wParam, std::uint64_t lParam,
                                            const ParameterReader& reader) {
    if (message >= WM_USER) {
        // rfind with position 0 tests for a prefix. A number without an entry comes back from
        // MessageName as hex, fails the test and is shown raw by Unknown.
        if (kind == WindowKind::Trackbar && MessageName(message, kind).rfind("TBM_", 0) == 0)
            return OfTrackbar(message, wParam, lParam);
        if (kind == WindowKind::Dialog && message == DM_GETDEFID)
            return {};
        return Unknown(wParam, lParam);
    }
    switch (message) {
    case WM_NULL:
    case WM_DESTROY:
    case WM_CLOSE:
    case WM_PAINT:
    case WM_CANCELMODE:
    case WM_GETTEXTLENGTH:
    case WM_CREATE: // a pointer to the creation's record, which says nothing here
    case BM_GETCHECK:
    case BM_GETSTATE:
    case BM_CLICK:
        return {};
    case WM_ACTIVATE:
        return {"state=" + NameIn(kActivations, Low(wParam), 0),
                "minimized=" + Decimal(High(wParam)), "other=" + reader.Window(lParam)};
    // These two carry the other window in wParam, whereas WM_ACTIVATE and WM_CAPTURECHANGED carry
    // it in lParam.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return {"other=" + reader.Window(wParam)};
    case WM_ENABLE:
        return {"enabled=" + Decimal(static_cast<long long>(wParam))};
    // The reader returns the text already quoted, so QuoteText is not applied again.
    case WM_SETTEXT:
        return {"text=" + reader.Text(lParam)};
    // lParam points to a buffer the window has yet to fill, so only its size is told.
    case WM_GETTEXT:
        return {"room=" + Decimal(static_cast<long long>(wParam))};
    case WM_SHOWWINDOW:
        return {"shown=" + Decimal(static_cast<long long>(wParam)),
                "status=" + Decimal(static_cast<long long>(lParam))};
    case WM_QUIT:
        return {"code=" + Decimal(static_cast<long long>(wParam))};
    // The key is 0 when the question is not about a particular key, which reads "key=0x0".
    case WM_GETDLGCODE:
        return {"key=" + NameIn(kKeys, static_cast<std::uint32_t>(wParam), 0)};
    case WM_KEYDOWN:
    case WM_KEYUP:
        return {"key=" + NameIn(kKeys, static_cast<std::uint32_t>(wParam), 0),
                "lParam=" + Hex(lParam)};
    case WM_INITDIALOG:
        return {"focus=" + reader.Window(wParam), "param=" + Hex(lParam)};
    // The id is taken unsigned, so 0xffff reads 65535 here, where a control's own line writes -1.
    case WM_COMMAND:
        return {"id=" + Decimal(Low(wParam)), "code=" + Decimal(High(wParam)),
                "control=" + reader.Window(lParam)};
    case WM_SYSCOMMAND:
        return {"command=" + Hex(wParam)};
    case WM_TIMER:
        return {"id=" + Decimal(static_cast<long long>(wParam))};
    case WM_HSCROLL:
    case WM_VSCROLL:
        return Scroll(wParam, lParam, reader);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return Mouse(wParam, lParam);
    case WM_CAPTURECHANGED:
        return {"new=" + reader.Window(lParam)};
    case BM_SETCHECK:
        return {"check=" + Decimal(static_cast<long long>(wParam))};
    case BM_SETSTATE:
        return {"pushed=" + Decimal(static_cast<long long>(wParam))};
    // Messages that have a name but no case, such as WM_SIZE, WM_MOVE and WM_CHAR, come here too
    // and show both parameters raw.
    default:
        return Unknown(wParam, lParam);
    }
}

std::vector<std::string> FindWindowWords(const char* className, const char* title) {
    // A null pointer gives NULL without quotes, which keeps it apart from an empty string and from
    // a title that reads "NULL".
    auto quoted = [](const char* text) { return text ? QuoteText(text) : std::string("NULL"); };
    return {"class=" + quoted(className), "title=" + quoted(title)};
}

std::vector<std::string> MessageBoxWords(const char* text, const char* caption,
                                         std::uint32_t type) {
    // Here a null pointer is written as an empty text, unlike in FindWindowWords. The type is
    // padded to eight digits.
    return {"text=" + QuoteText(text ? text : ""), "caption=" + QuoteText(caption ? caption : ""),
            "type=" + Hex(type, 8)};
}

std::string DescribeResult(std::int64_t result) {
    // The range takes in every 16-bit value, signed or unsigned. A negative number below it is
    // shown as its 64-bit pattern, so -65537 reads 0xfffffffffffeffff.
    if (result >= -65536 && result <= 65535)
        return Decimal(result);
    return Hex(static_cast<std::uint64_t>(result));
}

} // namespace handheld::gwes
