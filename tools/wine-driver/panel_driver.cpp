/*
 * Runs the compared program as a separate process and works its dialog through window messages,
 * while the program and this driver share a device opened by the same name. BeginSession prepares
 * that device and the settings; RunStep then hands each step to a method, and Fill collects what
 * the step left behind. Most methods return false for a step that cannot be taken, which marks the
 * record refused. The process, dialog, soft-key bar and held trackbar are kept from step to step.
 * After posting input, AwaitInput holds the driver until the program has worked through it, so
 * that Fill looks at a settled state.
 */
#include "panel_driver.h"

#include "program_windows.h"
#include "settings_key.h"
#include "wide_text.h"

#include "platform/windows/input_marker.h"
#include "platform/windows/power_broadcast.h"

#include "formats/message_text.h"
#include "formats/trace_units.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace handheld::wine_driver {

namespace {

using comparison::Panel;
using comparison::StepKind;

// The class Windows gives to dialogs and message boxes alike, so a search by it needs the title as
// well to tell the program's dialog from its Error box.
const wchar_t kDialogClass[] = L"#32770";
const wchar_t kErrorTitle[] = L"Error";

constexpr DWORD kPbtTransition = 0x1, kPbtResume = 0x2;
constexpr DWORD kPowerStateOn = 0x00010000, kPowerStateSuspend = 0x00200000;

// How long the program may take: to open or end (a start under Wine is a
// tenth of a second), to handle an input, to take the power broadcasts.
constexpr DWORD kStartOrEndMs = 20000;
constexpr int kLaunchAttempts = 3;
constexpr DWORD kHandleMs = 10000;

// The screen's width, to which a drag past a trackbar's end is held, as the
// stylus on the handheld's screen is.
constexpr LONG kScreenWidth = 240;
// How far past its end a drag past a trackbar's end goes.
constexpr LONG kPastEnd = 8;

// Goes through short so that negative coordinates survive the packing: x = -8, as in a drag past
// the left end, becomes the word 0xFFF8, which the receiver reads back as -8.
LPARAM Point(LONG x, LONG y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                      static_cast<WORD>(static_cast<short>(y)));
}

POINT CentreOf(const RECT& rect) {
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A wait of zero only looks. The handle stays open, so the exit code can still be read afterwards.
bool Ended(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// The key's virtual-key code, and whether shift is held with it.
bool KeyNamed(const std::string& name, WPARAM& key, bool& shifted) {
    static const std::map<std::string, WPARAM> keys = {
        {"tab", VK_TAB},      {"space", VK_SPACE},   {"enter", VK_RETURN}, {"escape", VK_ESCAPE},
        {"left", VK_LEFT},    {"right", VK_RIGHT},   {"up", VK_UP},        {"down", VK_DOWN},
        {"pageup", VK_PRIOR}, {"pagedown", VK_NEXT}, {"home", VK_HOME},    {"end", VK_END}};
    // For "shift+tab" the six characters of the prefix are cut and "tab" is looked up. An unknown
    // name returns false and leaves `key` as it was.
    shifted = name.rfind("shift+", 0) == 0;
    auto found = keys.find(shifted ? name.substr(6) : name);
    if (found == keys.end())
        return false;
    key = found->second;
    return true;
}

// Reads the number after " tid=": "pid=12 tid=14 seq=38" gives 14, as atoi stops at the space. A
// unit without the mark gives 0, which is no thread's id.
int TidOf(const std::string& decodedUnit) {
    std::size_t at = decodedUnit.find(" tid=");
    return at == std::string::npos ? 0 : std::atoi(decodedUnit.c_str() + at + 5);
}

} // namespace

PanelDriver::PanelDriver(std::wstring equaliser, std::wstring probe)
    : equaliser_(std::move(equaliser)), probe_(std::move(probe)) {
    // Registers the common control classes, the trackbar's among them, in the driver's own
    // process.
    InitCommonControls();
}

PanelDriver::~PanelDriver() {
    EndProgram();
    EndDecoy();
}

void PanelDriver::EndProgram() {
    // Cleared before the early return, so that a new session begins with the stylus lifted even
    // when the last program ended by itself.
    heldOn_ = NULL;
    if (!process_)
        return;
    if (!Ended(process_)) {
        // TerminateProcess returns before the process is gone, so the wait keeps the old program
        // from overlapping with the next session. Its exit code is not recorded.
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, kStartOrEndMs);
    }
    CloseHandle(process_);
    process_ = NULL;
    processId_ = 0;
    dialog_ = bar_ = NULL;
}

bool PanelDriver::BeginSession(const std::wstring& device,
                               const comparison::ComparedProgram& program, std::string& why) {
    EndProgram();
    EndDecoy();
    // Only the address is kept, so `program` must outlive the session. The next line tells the
    // probe by address too: a copy of kProbeProgram would be taken for the equaliser.
    compared_ = &program;
    program_ = &program == &comparison::kProbeProgram ? probe_ : equaliser_;
    title_ = Utf8ToWide(program.title);
    if (program_.empty()) {
        why = std::string("the driver was given no Windows build of the ") + program.name;
        return false;
    }
    mainThread_ = 0;
    deviceName_ = device;
    // Launch passes no environment of its own, so the program inherits this variable; it must be
    // set before the first start.
    SetEnvironmentVariableW(L"HANDHELD_DEVICE", device.c_str());
    device_.reset(desktop::Device::Open(device, &why));
    if (!device_)
        return false;
    device_->Reset();
    device_->SetBusPresent(true);
    device_->PowerOn();
    // Drained last, so that transfers from before the session, or from the lines above, do not
    // turn up in the first step's record.
    device_->DrainTrace(nullptr);
    // Counting goes on from what the device has already reached, so the next marker, one higher,
    // cannot pass for handled before it is.
    marker_ = device_->MarkerReached();
    return WriteSettingsKey(device, comparison::RegistryKey(), why);
}

HANDLE PanelDriver::Launch() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // Quoted because the path may hold spaces, and kept in a string of its own because
    // CreateProcessW may write into the command line it is given.
    std::wstring commandLine = L"\"" + program_ + L"\"";
    // Wine's CreateProcess now and then fails for a moment on a busy
    // machine, before the program runs at all: that says nothing of the
    // program, so it is tried again a few times before the step notes it.
    bool created = false;
    for (int attempt = 0; attempt < kLaunchAttempts && !created; ++attempt) {
        if (attempt > 0)
            Sleep(100);
        created = CreateProcessW(program_.c_str(), commandLine.data(), NULL, NULL, FALSE, 0, NULL,
                                 NULL, &startup, &info);
    }
    if (!created)
        return NULL;
    CloseHandle(info.hThread);
    // Only a launch with no program running sets the ids. SecondStart launches while process_ is
    // set, so the windows and the main thread looked for stay those of the first program. The
    // caller owns the returned handle.
    if (!process_) {
        processId_ = info.dwProcessId;
        mainThread_ = info.dwThreadId;
    }
    return info.hProcess;
}

void PanelDriver::Start(Record& record) {
    if (Running()) {
        record.refused = true;
        return;
    }
    HANDLE process = Launch();
    if (!process) {
        record.notes.push_back("the program cannot be started (error " +
                               std::to_string(GetLastError()) + ")");
        return;
    }
    process_ = process;
    const DWORD started = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: started at 0xFFFFFF00 and now
    // at 0x100, it gives 0x200, that is 512 ms.
    while (GetTickCount() - started < kStartOrEndMs) {
        if (Ended(process_))
            return; // told by NoteEnd
        HWND dialog = TopLevelWindow(processId_, kDialogClass, title_.c_str());
        // True from the outset for a program that watches no power. For the others the start is
        // not over until this process is among the listeners, since a suspend step sent earlier
        // would find nobody to take it.
        bool listens = !compared_->watchesPower;
        for (const desktop::PowerListener& listener : desktop::PowerListeners(deviceName_))
            listens = listens || listener.process == processId_;
        if (dialog && IsWindowVisible(dialog) && listens) {
            dialog_ = dialog;
            bar_ = OwnedWindow(dialog, desktop::kMenuBarClass);
            // Lets the program work through what its opening left in the queue, so that this
            // record holds it and not the next one.
            AwaitInput(record);
            return;
        }
        HWND box = TopLevelWindow(processId_, kDialogClass, kErrorTitle);
        if (box && IsWindowVisible(box)) {
            // The box is described before it is tapped, because the tap closes it and its controls
            // are then gone.
            record.box =
                comparison::DescribeBox(TextOf(box), ControlLines(box, FocusOf(mainThread_)));
            HWND ok = GetDlgItem(box, IDOK);
            RECT client = {};
            if (!ok || !GetClientRect(ok, &client)) {
                record.notes.push_back("the Error box has no OK button");
                return;
            }
            Tap(ok, CentreOf(client), record);
            // dialog_ is not set on this path, so the AwaitInput within Tap returns at once and
            // this wait is the one that counts. The exit code is put in the record later, by
            // NoteEnd.
            WaitForSingleObject(process_, kStartOrEndMs);
            return;
        }
        Sleep(1);
    }
    record.notes.push_back("the panel did not open, or its watcher did not listen, within 20 s");
}

void PanelDriver::SecondStart(Record& record) {
    if (!Running()) {
        record.refused = true;
        return;
    }
    HANDLE second = Launch();
    if (!second) {
        record.notes.push_back("the second start cannot be started (error " +
                               std::to_string(GetLastError()) + ")");
        return;
    }
    DWORD code = 0;
    // A second start is expected to end by itself while the first program runs on; its exit code
    // goes to secondStart, apart from `ended`, which tells of the first.
    if (WaitForSingleObject(second, kStartOrEndMs) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(second, &code))
        record.secondStart = static_cast<int>(code);
    else
        record.notes.push_back("the second start did not end within 20 s");
    CloseHandle(second);
    // This waits for the first program: whatever the second one posted to its dialog lies ahead of
    // the marker in the queue.
    AwaitInput(record);
}

bool PanelDriver::AwaitInput(Record& record) {
    if (!dialog_ || !IsWindow(dialog_))
        return false;
    // Posted messages are taken in order, so once the device reports this number the input posted
    // before it has been taken. With marker_ at 4, 5 is posted and the loop runs until
    // MarkerReached gives at least 5.
    const std::uint32_t marker = ++marker_;
    PostMessageW(dialog_, desktop::InputMarkerMessage(), marker, 0);
    const DWORD posted = GetTickCount();
    for (int look = 0; device_->MarkerReached() < marker; ++look) {
        // Input may end the program, and then no marker is ever reached. That is no fault of the
        // step, so it returns false without a note and leaves the end to NoteEnd.
        if (!IsWindow(dialog_) || Ended(process_))
            return false;
        if (GetTickCount() - posted > kHandleMs) {
            record.notes.push_back("the program did not handle the input within 10 s");
            return false;
        }
        // The first 20 looks only yield the processor, so quick input costs almost no waiting;
        // later ones sleep 1 ms to leave the program time to run.
        Sleep(look < 20 ? 0 : 1);
    }
    return true;
}

// The stylus on `window`, a control or the soft-key bar, at `client`.
void PanelDriver::Tap(HWND window, POINT client, Record& record) {
    // Both halves are queued before anything is waited for, so a control that runs its own message
    // loop while the button is down finds the button-up there.
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, Point(client.x, client.y));
    PostMessageW(window, WM_LBUTTONUP, 0, Point(client.x, client.y));
    AwaitInput(record);
}

namespace {

// Where on a trackbar a click taps, as the handheld's `click` finds it: the
// middle of the thumb, or the channel halfway between the thumb and that
// end; nothing when the thumb is at that end.
std::optional<POINT> TrackbarPoint(HANDLE process, HWND trackbar, const std::string& where) {
    std::optional<RECT> thumb = ThumbRect(process, trackbar);
    std::optional<RECT> channel = ChannelRect(process, trackbar);
    if (!thumb || !channel)
        return std::nullopt;
    // All three places share the thumb's middle height. With a channel from 10 to 130 and a thumb
    // from 40 to 50, the thumb is tapped at x = 45, left of it at (10 + 40) / 2 = 25 and right of
    // it at (50 + 130) / 2 = 90.
    const LONG y = (thumb->top + thumb->bottom) / 2;
    if (where == "thumb")
        return POINT{(thumb->left + thumb->right) / 2, y};
    if (where == "left-of-thumb" && channel->left < thumb->left)
        return POINT{(channel->left + thumb->left) / 2, y};
    if (where == "right-of-thumb" && thumb->right < channel->right)
        return POINT{(thumb->right + channel->right) / 2, y};
    return std::nullopt;
}

} // namespace

bool PanelDriver::Click(const Step& step, Record& record) {
    // Posted messages would reach even a hidden or disabled control, which a stylus could not, so
    // these checks refuse the step before anything is posted. A stylus still held on a trackbar
    // refuses it too.
    if (!Running() || !dialog_ || !IsWindowVisible(dialog_) || heldOn_)
        return false;
    HWND control = GetDlgItem(dialog_, step.control);
    LONG style = control ? GetWindowLongW(control, GWL_STYLE) : 0;
    if (!control || !(style & WS_VISIBLE) || (style & WS_DISABLED))
        return false;
    RECT client = {};
    GetClientRect(control, &client);
    POINT at = CentreOf(client);
    if (!step.where.empty()) {
        std::optional<POINT> point = LowerClassOf(control) == "msctls_trackbar32"
                                         ? TrackbarPoint(process_, control, step.where)
                                         : std::nullopt;
        // A place on the thumb or beside it has a meaning only for a trackbar; on another control,
        // or with no channel left on that side, the step is refused.
        if (!point)
            return false;
        at = *point;
    }
    Tap(control, at, record);
    return true;
}

bool PanelDriver::Slide(const Step& step, Record& record) {
    if (!Running() || !dialog_ || !IsWindowVisible(dialog_) || heldOn_)
        return false;
    HWND trackbar = GetDlgItem(dialog_, step.control);
    LONG style = trackbar ? GetWindowLongW(trackbar, GWL_STYLE) : 0;
    if (!trackbar || LowerClassOf(trackbar) != "msctls_trackbar32" || !(style & WS_VISIBLE) ||
        (style & WS_DISABLED))
        return false;
    // These three answer with plain numbers and can be sent to another process as they are. A
    // thumb's rectangle is written through a pointer, which is why ThumbRect is given process_.
    const long minimum = static_cast<long>(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0));
    const long maximum = static_cast<long>(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
    const long position = static_cast<long>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // In a range of 0 to 7 a slide to 8 is refused. A slide past an end names no position, so it
    // is not checked.
    if (step.kind == StepKind::Slide && (step.value < minimum || step.value > maximum))
        return false;
    std::optional<RECT> thumb = ThumbRect(process_, trackbar);
    std::optional<RECT> probed = ThumbRectAt(trackbar, position);
    // DragTargetX works out the drag from the position and the thumb's centre. If the real thumb
    // is not where ThumbRectAt puts it for the same position, that reckoning cannot be relied on,
    // so the step is refused with a note.
    if (!thumb || !probed || !EqualRect(&*thumb, &*probed)) {
        record.notes.push_back("the thumb is not where a trackbar like it has its thumb");
        return false;
    }
    POINT from = CentreOf(*thumb), to = from;
    if (step.kind == StepKind::Slide) {
        std::optional<LONG> x =
            DragTargetX(trackbar, position, from, static_cast<long>(step.value));
        if (!x) {
            record.notes.push_back("no point of the channel takes the thumb to " +
                                   std::to_string(step.value));
            return false;
        }
        to.x = *x;
    } else {
        RECT client = {};
        GetClientRect(trackbar, &client);
        // For a client area from 0 to 142 the right edge gives 142 - 1 + 8 = 149 and the left
        // gives -8. Only x is used; the drag stays at the thumb's height.
        POINT edge = {step.right ? client.right - 1 + kPastEnd : client.left - kPastEnd, 0};
        // Held to the screen, in the trackbar's coordinates.
        POINT origin = {0, 0};
        MapWindowPoints(trackbar, NULL, &origin, 1);
        // With the trackbar's left side at 100 on the screen, x may run from -100 to 139, so 149
        // is held to 139 while -8 stays.
        to.x = std::clamp(edge.x, -origin.x, kScreenWidth - 1 - origin.x);
    }
    PostMessageW(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, Point(from.x, from.y));
    PostMessageW(trackbar, WM_MOUSEMOVE, MK_LBUTTON, Point(to.x, to.y));
    if (step.hold) {
        // With no button-up posted the drag stays open. heldOn_ makes Click and Slide refuse until
        // Release clears it, and heldAt_ is kept in this trackbar's coordinates.
        heldOn_ = trackbar;
        heldAt_ = to;
    } else {
        PostMessageW(trackbar, WM_LBUTTONUP, 0, Point(to.x, to.y));
    }
    AwaitInput(record);
    return true;
}

// The stylus lifted where it was held: to the window that has the capture,
// or, with none, to the trackbar it was held on if that is still where the
// stylus is (its dialog shown); to nothing else.
bool PanelDriver::Release(Record& record) {
    if (!Running() || !heldOn_)
        return false;
    HWND trackbar = heldOn_;
    // Cleared before a target is looked for: the stylus is up even when no window is left to be
    // told, and the step still counts as taken.
    heldOn_ = NULL;
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    // GetCapture would see only the driver's own thread, so the capture is asked of the program's
    // main thread.
    HWND capture = GetGUIThreadInfo(mainThread_, &info) ? info.hwndCapture : NULL;
    HWND target = capture ? capture : (IsWindowVisible(trackbar) ? trackbar : NULL);
    if (!target)
        return true;
    POINT at = heldAt_;
    // heldAt_ belongs to the trackbar, and the window with the capture may be another one, so the
    // point is carried over to the target's coordinates.
    MapWindowPoints(trackbar, target, &at, 1);
    PostMessageW(target, WM_LBUTTONUP, 0, Point(at.x, at.y));
    AwaitInput(record);
    return true;
}

// SendMessage to the dialog or a control; what it answered.
bool PanelDriver::Send(const Step& step, Record& record) {
    std::optional<std::uint32_t> message = gwes::MessageByName(step.message);
    if (!Running() || !dialog_ || !message)
        return false;
    HWND target = step.toWindow ? dialog_ : GetDlgItem(dialog_, step.control);
    if (!target)
        return false;
    DWORD_PTR result = 0;
    // The timeout keeps a hanging program from holding the driver for good. On a timeout `result`
    // is still 0, and `sent` describes that 0 next to the note.
    if (!SendMessageTimeoutW(target, *message, static_cast<WPARAM>(step.wParam),
                             static_cast<LPARAM>(step.lParam), SMTO_NORMAL, kHandleMs, &result))
        record.notes.push_back("the program did not answer the message within 10 s");
    record.sent = gwes::DescribeResult(static_cast<std::int64_t>(result));
    // The handler may itself have posted messages; they are worked through before the record is
    // filled.
    AwaitInput(record);
    return true;
}

// The focus put on a control of the program's dialog from the driver's
// thread, which shares the program's input state for the call.
bool PanelDriver::Focus(int id) {
    HWND control = dialog_ ? GetDlgItem(dialog_, id) : NULL;
    if (!Running() || !control)
        return false;
    // SetFocus works only on windows whose thread shares the caller's input queue, so the two
    // threads are joined just around the call.
    AttachThreadInput(GetCurrentThreadId(), mainThread_, TRUE);
    SetFocus(control);
    AttachThreadInput(GetCurrentThreadId(), mainThread_, FALSE);
    return true;
}

namespace {

// The decoy's thread: a static titled as the session's dialog, shown,
// answering until it is told to quit.
struct DecoyStart {
    // This structure lives on MakeDecoy's stack. The thread may read it only until it has set
    // `ready`, since MakeDecoy returns after that.
    const wchar_t* title;
    HANDLE ready;
};

DWORD WINAPI DecoyThread(LPVOID parameter) {
    const DecoyStart* start = static_cast<const DecoyStart*>(parameter);
    HWND window = CreateWindowExW(0, L"Static", start->title, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                  NULL, NULL, GetModuleHandleW(NULL), NULL);
    // Set once the window has been made, so that a program started by the next step can already
    // find it by its title.
    SetEvent(start->ready);
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop. The window is
    // then destroyed here because only the thread that made it may do so.
    while (GetMessageW(&message, NULL, 0, 0) > 0)
        DispatchMessageW(&message);
    DestroyWindow(window);
    return 0;
}

} // namespace

void PanelDriver::MakeDecoy() {
    // One decoy at a time: a second one would overwrite the thread's handle and id, and the first
    // could no longer be ended.
    EndDecoy();
    DecoyStart start = {title_.c_str(), CreateEventW(NULL, TRUE, FALSE, NULL)};
    decoyThread_ = CreateThread(NULL, 0, DecoyThread, &start, 0, &decoyThreadId_);
    if (decoyThread_)
        WaitForSingleObject(start.ready, kStartOrEndMs);
    CloseHandle(start.ready);
}

void PanelDriver::EndDecoy() {
    if (!decoyThread_)
        return;
    // WM_QUIT goes to the thread and not to its window, so it ends the message loop itself; the
    // wait then sees the window gone before the next step.
    PostThreadMessageW(decoyThreadId_, WM_QUIT, 0, 0);
    WaitForSingleObject(decoyThread_, kStartOrEndMs);
    CloseHandle(decoyThread_);
    decoyThread_ = NULL;
}

HWND PanelDriver::KeyTarget() const {
    HWND focus = FocusOf(mainThread_);
    // Without a focus inside the dialog, as when it lies in another window or nowhere, the key
    // goes to the dialog itself.
    return focus && IsWithin(focus, dialog_) ? focus : dialog_;
}

bool PanelDriver::PressKey(const std::string& name, Record& record) {
    WPARAM key = 0;
    bool shifted = false;
    if (!Running() || !dialog_ || !KeyNamed(name, key, shifted))
        return false;
    BYTE state[256] = {};
    if (shifted) {
        // A posted WM_KEYDOWN does not change what GetKeyState reports, and that is how shift is
        // seen with a tab. So shift is set in the input state shared with the program before the
        // key is posted, and the threads stay joined until it is cleared.
        AttachThreadInput(GetCurrentThreadId(), mainThread_, TRUE);
        GetKeyboardState(state);
        state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
        SetKeyboardState(state);
    }
    // Each half goes to the control that has the focus by then.
    bool going =
        !shifted || (PostMessageW(KeyTarget(), WM_KEYDOWN, VK_SHIFT, 1) && AwaitInput(record));
    // The key going down may already end the program or close its dialog. `going` then turns
    // false, and the later halves are not posted to a window that is gone.
    going = going && PostMessageW(KeyTarget(), WM_KEYDOWN, key, 1) && AwaitInput(record);
    going = going && PostMessageW(KeyTarget(), WM_KEYUP, key, 0xC0000001) && AwaitInput(record);
    if (shifted) {
        if (going && PostMessageW(KeyTarget(), WM_KEYUP, VK_SHIFT, 0xC0000001))
            AwaitInput(record);
        // Done even when the presses broke off, so that shift does not stay down in the shared
        // state. It comes before the threads are parted, or it would reach only the driver's own
        // state.
        state[VK_SHIFT] = state[VK_LSHIFT] = 0;
        SetKeyboardState(state);
        AttachThreadInput(GetCurrentThreadId(), mainThread_, FALSE);
    }
    return true;
}

// The soft key's hardware key, sent to the bar as the device sends it.
bool PanelDriver::SoftKey(bool right, Record& record) {
    if (!Running() || !dialog_ || !IsWindowVisible(dialog_) || !bar_ || !IsWindow(bar_))
        return false;
    const WPARAM key = right ? VK_F2 : VK_F1;
    // The up is posted only after the down was handled, since the down may already destroy the bar
    // and end the program.
    if (PostMessageW(bar_, WM_KEYDOWN, key, 1) && AwaitInput(record))
        if (PostMessageW(bar_, WM_KEYUP, key, 0xC0000001))
            AwaitInput(record);
    return true;
}

bool PanelDriver::Close(Record& record) {
    if (!Running() || !dialog_)
        return false;
    DWORD_PTR result = 0;
    // The answer is not looked at: a program still hanging is noted by AwaitInput, and one that
    // ends is told by NoteEnd.
    SendMessageTimeoutW(dialog_, WM_CLOSE, 0, 0, SMTO_NORMAL, kHandleMs, &result);
    AwaitInput(record);
    return true;
}

// Sends without waiting, so that RunStep can cut the chip's power or send a second broadcast
// before AwaitBroadcasts waits for them all.
void PanelDriver::Broadcast(DWORD kind, DWORD flags, const wchar_t* state) {
    desktop::PowerBroadcast broadcast;
    broadcast.kind = kind;
    broadcast.flags = flags;
    broadcast.state = state;
    desktop::BroadcastPower(deviceName_, broadcast);
}

void PanelDriver::AwaitBroadcasts(Record& record) {
    const DWORD sent = GetTickCount();
    // With no program running there is nobody to wait for, and the loop is not entered.
    for (int look = 0; Running() && !device_->BroadcastsHandled(); ++look) {
        if (Ended(process_))
            return;
        if (GetTickCount() - sent > kHandleMs) {
            record.notes.push_back("the program did not take the power broadcasts within 10 s");
            return;
        }
        Sleep(look < 20 ? 0 : 1);
    }
}

// An end under way is waited for: the dialog is gone, or the soft-key bar
// it destroys as it goes, or, for a dialog without one, it is hidden (the
// probe's is hidden by nothing else).
void PanelDriver::NoteEnd(Record& record) {
    if (!Running())
        return;
    const bool going =
        !dialog_ || !IsWindow(dialog_) ||
        (compared_->softKeyBar ? !bar_ || !IsWindow(bar_) : !IsWindowVisible(dialog_));
    if (!Ended(process_) && !going)
        return;
    if (WaitForSingleObject(process_, kStartOrEndMs) != WAIT_OBJECT_0) {
        // process_ is kept here, so the program still counts as started and the next step's Fill
        // waits for its end again.
        record.notes.push_back("the program did not end within 20 s");
        return;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    record.ended = static_cast<int>(code);
    CloseHandle(process_);
    // Forgetting the process and its windows is what lets a later start go ahead. mainThread_ is
    // kept, as Fill still needs it for the units written before the end.
    process_ = NULL;
    processId_ = 0;
    dialog_ = bar_ = NULL;
}

void PanelDriver::Fill(Record& record) {
    // Comes first, so that what the program writes while ending falls into this step's record, and
    // so that the checks on Running() below see the end.
    NoteEnd(record);
    std::uint64_t lostNotes = 0;
    std::vector<std::string> spied;
    // The prefix sorts the notes and is cut off: "softkey left 40003" is kept as "left 40003".
    // Notes with another prefix are dropped.
    for (const std::string& note : device_->DrainNotes(&lostNotes)) {
        if (note.rfind("spy ", 0) == 0)
            spied.push_back(note.substr(4));
        else if (note.rfind("layout ", 0) == 0)
            record.layout.push_back(note.substr(7));
        else if (note.rfind("softkey ", 0) == 0)
            record.softKeys.push_back(note.substr(8));
    }
    // Handed over in one go, because a call and its answer come on separate lines that have to be
    // joined.
    comparison::AddSpiedLines(spied, comparison::Spied::Dialog, record);
    if (lostNotes)
        record.notes.push_back("the journal lost " + std::to_string(lostNotes) + " lines");
    std::uint64_t lost = 0;
    // With mainThread_ at 12, a unit marked tid=12 is told as the main thread's and one marked
    // tid=14 as another thread's, so the ids, which differ from run to run, stay out of the
    // record.
    for (const std::string& unit : tool::DecodeBusUnits(device_->DrainTrace(&lost)))
        record.units.push_back(
            comparison::UnitOfThread(unit, TidOf(unit) == static_cast<int>(mainThread_)));
    if (lost)
        record.notes.push_back("the trace lost " + std::to_string(lost) + " transfers");
    // Read from the device and not through the program, so the registers are recorded with no
    // program running as well.
    for (int i = 0; i < comparison::kRecordedRegisterCount; ++i)
        record.registers[static_cast<std::size_t>(i)] =
            device_->GetExt(comparison::kRecordedRegisters[i]);
    if (Running() && dialog_ && IsWindow(dialog_)) {
        record.panel = IsWindowVisible(dialog_) ? Panel::Shown : Panel::Hidden;
        record.controls = ControlLines(dialog_, FocusOf(mainThread_));
    }
    // The settings are recorded only with no program running; otherwise the record's registry
    // stays unset.
    if (!Running())
        record.registry = ReadSettingsKey(deviceName_);
}

std::optional<double> PanelDriver::MeasureStart() {
    if (Running() || compared_ != &comparison::kEqualiserProgram)
        return std::nullopt;
    LARGE_INTEGER frequency, begun, now;
    QueryPerformanceFrequency(&frequency);
    // The clock starts before Launch, so the figure includes making the process and any tries
    // repeated there.
    QueryPerformanceCounter(&begun);
    process_ = Launch();
    if (!process_)
        return std::nullopt;
    std::optional<double> shown;
    Record record;
    for (int look = 0; !shown && !Ended(process_); ++look) {
        HWND dialog = TopLevelWindow(processId_, kDialogClass, title_.c_str());
        QueryPerformanceCounter(&now);
        // At a frequency of 10,000,000 a difference of 974,100 ticks gives 97.41 ms. The loop does
        // not sleep, so the figure is not rounded up to a timer's tick.
        double milliseconds = 1000.0 * (now.QuadPart - begun.QuadPart) / frequency.QuadPart;
        if (dialog && IsWindowVisible(dialog)) {
            shown = milliseconds;
            dialog_ = dialog;
            bar_ = OwnedWindow(dialog, desktop::kMenuBarClass);
        } else if (milliseconds > kStartOrEndMs) {
            break;
        }
    }
    // The right soft key is the program's own way out. If the dialog never showed or the key
    // cannot be sent, the process is ended by force.
    if (!shown || !SoftKey(true, record))
        EndProgram();
    // Takes in the ended process so that the next start is not refused; the record it fills is
    // thrown away.
    NoteEnd(record);
    return shown;
}

comparison::Record PanelDriver::RunStep(const Step& step) {
    Record record;
    switch (step.kind) {
    case StepKind::Start:
        // Start and SecondStart mark a refusal in the record themselves; the other methods that
        // can refuse answer with a bool, turned round here.
        Start(record);
        break;
    case StepKind::SecondStart:
        SecondStart(record);
        break;
    case StepKind::Click:
        record.refused = !Click(step, record);
        break;
    case StepKind::Release:
        record.refused = !Release(record);
        break;
    case StepKind::Send:
        record.refused = !Send(step, record);
        break;
    case StepKind::Decoy:
        MakeDecoy();
        break;
    case StepKind::Focus:
        record.refused = !Focus(step.control);
        break;
    case StepKind::Slide:
    case StepKind::SlidePast:
        record.refused = !Slide(step, record);
        break;
    case StepKind::Key:
        record.refused = !PressKey(step.key, record);
        break;
    case StepKind::SoftKey:
        record.refused = !SoftKey(step.right, record);
        break;
    case StepKind::Close:
        record.refused = !Close(record);
        break;
    case StepKind::Suspend:
        // Told while the chip still has power, then the chip loses it.
        Broadcast(kPbtTransition, kPowerStateSuspend, L"suspend");
        // The power goes off without waiting for the program, so what it writes on hearing the
        // broadcast may meet a chip already without power.
        device_->PowerOff();
        AwaitBroadcasts(record);
        break;
    case StepKind::Resume:
        // Powered before anyone is told.
        device_->PowerOn();
        Broadcast(kPbtResume, kPowerStateOn, L"on");
        Broadcast(kPbtTransition, kPowerStateOn, L"on");
        AwaitBroadcasts(record);
        break;
    case StepKind::Notify:
        Broadcast(step.broadcastKind, step.flags, L"");
        AwaitBroadcasts(record);
        break;
    case StepKind::BusOff:
    case StepKind::BusOn:
        device_->SetBusPresent(step.kind == StepKind::BusOn);
        break;
    case StepKind::ChipFault:
        // The cast relies on the step's fault numbers matching the values of desktop::ChipFault,
        // so the two must be changed together.
        device_->SetFault(static_cast<desktop::ChipFault>(step.fault));
        break;
    case StepKind::CodecReset:
        device_->Reset();
        break;
    case StepKind::CodecSet:
        device_->SetExt(step.ext, static_cast<std::uint16_t>(step.value));
        break;
    case StepKind::Registry: {
        std::string why;
        if (!WriteSettingsKey(deviceName_, step.registry, why))
            record.notes.push_back(why);
        break;
    }
    }
    // Refused steps are filled as well, so their records still carry the registers, the panel and
    // whatever the program did meanwhile.
    Fill(record);
    return record;
}

} // namespace handheld::wine_driver
