/*
 * Finds another process's windows and reads their text, state and trackbar geometry. Searches fill
 * a Search and let EnumWindows run it past the top-level windows until one fits. Questions whose
 * answer is a number go straight to the control by SendMessageW, while a RECT has to pass through
 * memory lent in the control's process. Where a thumb would stand or a drag would end is tried out
 * on a hidden copy of the trackbar in the driver's own process, so the program's trackbar never
 * moves for it.
 */
#include "program_windows.h"

#include "wide_text.h"

#include "formats/control_line.h"

#include <commctrl.h>

#include <cwctype>

namespace handheld::wine_driver {

namespace {

// What LookAtTopLevel matches and where it leaves its answer. A zero process, null title or null
// owner matches anything; the class name is required. `found` stays NULL unless a window passes
// every test.
struct Search {
    DWORD process;
    const wchar_t* className;
    const wchar_t* title;
    HWND owner;
    HWND found;
};

bool SameClass(HWND window, const wchar_t* className) {
    wchar_t name[256];
    // Window class names do not depend on case, so `Button` and `BUTTON` are the same class here.
    // A failed call returns 0, and the unset buffer is then not read.
    return GetClassNameW(window, name, 256) && _wcsicmp(name, className) == 0;
}

BOOL CALLBACK LookAtTopLevel(HWND window, LPARAM parameter) {
    Search& search = *reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Returning TRUE moves on to the next window. The tests run one after another, so a window has
    // to pass them all before it ends the search with FALSE.
    if (search.process && process != search.process)
        return TRUE;
    if (!SameClass(window, search.className))
        return TRUE;
    if (search.owner && GetWindow(window, GW_OWNER) != search.owner)
        return TRUE;
    if (search.title) {
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (wcscmp(text, search.title) != 0)
            return TRUE;
    }
    search.found = window;
    return FALSE;
}

bool IsCheckBox(HWND control) {
    // The low four bits hold one button type as a number, not as separate flags, so they are
    // compared whole. A group box is 7 and shares bits with BS_AUTOCHECKBOX, which is 3; a bit
    // test would take it for a check box.
    LONG type = GetWindowLongW(control, GWL_STYLE) & 0x0F;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}

// Memory of another process for the length of a call.
class LentMemory {
  public:
    LentMemory(HANDLE process, SIZE_T size)
        : process_(process),
          address_(VirtualAllocEx(process, NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~LentMemory() {
        // MEM_RELEASE demands a size of 0 and gives back the whole reservation. The process handle
        // is only borrowed, so it must stay open for as long as this object lives and is not
        // closed here.
        if (address_)
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    LentMemory(const LentMemory&) = delete;
    LentMemory& operator=(const LentMemory&) = delete;
    void* Address() const { return address_; }

  private:
    HANDLE process_;
    void* address_;
};

// The hidden window the driver's own trackbars live in.
HWND ProbeParent() {
    // Created once, on the first call, and shared by every Probe after that. Without WS_VISIBLE it
    // stays off the screen, and its children with it.
    static HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 100, NULL, NULL,
                                         GetModuleHandleW(NULL), NULL);
    return parent;
}

} // namespace

HWND TopLevelWindow(DWORD process, const wchar_t* className, const wchar_t* title) {
    Search search = {process, className, title, NULL, NULL};
    EnumWindows(LookAtTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND OwnedWindow(HWND owner, const wchar_t* className) {
    // The search is narrowed to the owner's process, so a window of another process is not found
    // even if it is owned by `owner`.
    DWORD process = 0;
    GetWindowThreadProcessId(owner, &process);
    Search search = {process, className, nullptr, owner, NULL};
    EnumWindows(LookAtTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FocusOf(DWORD thread) {
    GUITHREADINFO info = {};
    // GetGUIThreadInfo fails unless cbSize is set beforehand.
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : NULL;
}

bool IsWithin(HWND window, HWND ancestor) {
    // The walk starts at the window itself, so a window is within itself. For a popup GetParent
    // gives the owner, so a popup owned by `ancestor` counts as well. A null window gives false.
    for (; window; window = GetParent(window))
        if (window == ancestor)
            return true;
    return false;
}

std::string LowerClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    for (wchar_t* c = name; *c; ++c)
        *c = static_cast<wchar_t>(std::towlower(*c));
    return WideToUtf8(name);
}

std::string TextOf(HWND window) {
    int length = GetWindowTextLengthW(window);
    // One place more than the length, for the terminating null. The resize then cuts the string to
    // what was really copied, as the text may have changed between the two calls.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return WideToUtf8(text);
}

std::vector<std::string> ControlLines(HWND window, HWND focus) {
    std::vector<std::string> lines;
    for (HWND control = GetWindow(window, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        gwes::ControlLine line;
        LONG style = GetWindowLongW(control, GWL_STYLE);
        // Narrowing to short makes an id of 65535, as a dialog template's 16-bit field gives for
        // -1, read as -1.
        line.id = static_cast<short>(GetDlgCtrlID(control));
        line.className = LowerClassOf(control);
        line.enabled = !(style & WS_DISABLED);
        // The style bit tells of the control alone; IsWindowVisible would also call it hidden
        // whenever its parent is.
        line.shown = (style & WS_VISIBLE) != 0;
        line.text = TextOf(control);
        // Push buttons and group boxes share the class `button`, so the type decides whether a
        // check is asked for. An indeterminate box is listed as not checked.
        if (line.className == "button" && IsCheckBox(control))
            line.checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (line.className == "msctls_trackbar32")
            line.trackbar = gwes::ControlLine::Trackbar{
                static_cast<long long>(SendMessageW(control, TBM_GETPOS, 0, 0)),
                static_cast<long long>(SendMessageW(control, TBM_GETRANGEMIN, 0, 0)),
                static_cast<long long>(SendMessageW(control, TBM_GETRANGEMAX, 0, 0))};
        line.focused = control == focus;
        lines.push_back(gwes::FormatControlLine(line));
    }
    return lines;
}

namespace {

std::optional<RECT> AskedRect(HANDLE process, HWND trackbar, UINT message) {
    // Trackbar messages lie above WM_USER, so the system does not carry their pointers across
    // processes; an address in the driver would mean nothing to the control. SendMessageW returns
    // only after the control has answered, so the read that follows finds the RECT filled.
    LentMemory memory(process, sizeof(RECT));
    if (!memory.Address())
        return std::nullopt;
    SendMessageW(trackbar, message, 0, reinterpret_cast<LPARAM>(memory.Address()));
    RECT rect = {};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, memory.Address(), &rect, sizeof rect, &read) ||
        read != sizeof rect)
        return std::nullopt;
    return rect;
}

} // namespace

std::optional<RECT> ThumbRect(HANDLE process, HWND trackbar) {
    return AskedRect(process, trackbar, TBM_GETTHUMBRECT);
}

std::optional<RECT> ChannelRect(HANDLE process, HWND trackbar) {
    return AskedRect(process, trackbar, TBM_GETCHANNELRECT);
}

// A trackbar of the driver's own like `trackbar`, at `position`; destroyed
// with the object.
class Probe {
  public:
    Probe(HWND trackbar, long position) {
        RECT window = {};
        if (!GetWindowRect(trackbar, &window) || !ProbeParent())
            return;
        // The copy keeps every other style, WS_CHILD included, but is always hidden and enabled,
        // whatever state the original is in.
        LONG style = GetWindowLongW(trackbar, GWL_STYLE) & ~(WS_VISIBLE | WS_DISABLED);
        probe_ = CreateWindowExW(GetWindowLongW(trackbar, GWL_EXSTYLE), TRACKBAR_CLASSW, L"", style,
                                 0, 0, window.right - window.left, window.bottom - window.top,
                                 ProbeParent(), NULL, GetModuleHandleW(NULL), NULL);
        if (!probe_)
            return;
        // The range goes in before the position because a trackbar clamps a position to its range.
        // A new one runs from 0 to 100, so 150 of a 0 to 200 range, set first, would end as 100.
        SendMessageW(probe_, TBM_SETRANGEMIN, FALSE, SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0));
        SendMessageW(probe_, TBM_SETRANGEMAX, FALSE, SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
        SendMessageW(probe_, TBM_SETLINESIZE, 0, SendMessageW(trackbar, TBM_GETLINESIZE, 0, 0));
        SendMessageW(probe_, TBM_SETPAGESIZE, 0, SendMessageW(trackbar, TBM_GETPAGESIZE, 0, 0));
        SendMessageW(probe_, TBM_SETPOS, TRUE, position);
    }
    ~Probe() {
        // Only the thread that created a window can destroy it, so a Probe must end on the thread
        // it began on.
        if (probe_)
            DestroyWindow(probe_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    HWND Window() const { return probe_; }

  private:
    HWND probe_ = NULL;
};

std::optional<RECT> ThumbRectAt(HWND trackbar, long position) {
    Probe probe(trackbar, position);
    if (!probe.Window())
        return std::nullopt;
    RECT rect = {};
    // The copy lives in this process, so a plain local address serves and no memory is lent.
    SendMessageW(probe.Window(), TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rect));
    return rect;
}

std::optional<LONG> DragTargetX(HWND trackbar, long from, POINT press, long to) {
    std::optional<RECT> thumb = ThumbRectAt(trackbar, to);
    if (!thumb)
        return std::nullopt;
    const LONG middle = (thumb->left + thumb->right) / 2;
    // How far to each side of the middle the search goes: the thumb's width and two pixels more.
    const LONG reach = thumb->right - thumb->left + 2;
    Probe probe(trackbar, from);
    if (!probe.Window())
        return std::nullopt;
    auto point = [](LONG x, LONG y) {
        return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                          static_cast<WORD>(static_cast<short>(y)));
    };
    // Tries the middle first, then one pixel right, one left, two right and so on, so the first
    // hit is the nearest. For a thumb from 40 to 50 the middle is 45 and the reach 12: the order
    // is 45, 46, 44, 47, 43, ending with 57 and 33.
    for (LONG step = 0; step <= 2 * reach; ++step) {
        LONG x = middle + (step % 2 ? (step + 1) / 2 : -(step / 2));
        // The drag before has moved the thumb; without putting it back, `press` might miss it and
        // land on the channel.
        SendMessageW(probe.Window(), TBM_SETPOS, TRUE, from);
        SendMessageW(probe.Window(), WM_LBUTTONDOWN, MK_LBUTTON, point(press.x, press.y));
        SendMessageW(probe.Window(), WM_MOUSEMOVE, MK_LBUTTON, point(x, press.y));
        SendMessageW(probe.Window(), WM_LBUTTONUP, 0, point(x, press.y));
        if (SendMessageW(probe.Window(), TBM_GETPOS, 0, 0) == to)
            return x;
    }
    return std::nullopt;
}

} // namespace handheld::wine_driver
