#include "gwes/spy.h"

#include "formats/message_text.h"
#include "formats/spy_line.h"
#include "formats/window_line.h"
#include "gwes/window_table.h"

#include "base/device_directory.h"
#include "base/file_descriptor.h"
#include "base/process_id.h"
#include "base/text.h"
#include "base/thread_id.h"
#include "base/unix_socket.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace handheld::gwes {

namespace detail {
std::atomic<bool> spiesListening{false};
}

namespace {

namespace fs = std::filesystem;

// The most a spy's title file is read of: longer than any title a window
// has (the window line's title is a line of a request frame).
constexpr std::size_t kLongestTitle = 4096;

struct Listener {
    fs::path socket;
    FileDescriptor fd;
    std::string title; // UTF-8, as the spy wrote it
    std::uint64_t lost = 0;
};

struct Spies {
    std::mutex lock; // the listeners, and one line written at a time
    std::vector<Listener> listeners;
};

Spies& TheSpies() {
    static Spies* spies = new Spies; // written to by threads still running at exit
    return *spies;
}

std::atomic<std::uint64_t> lineNumbers{0};

std::optional<std::string> ReadTitle(const fs::path& path) {
    DeviceFile file = OpenDeviceFile(path, O_RDONLY);
    if (file.fd < 0)
        return std::nullopt;
    FileDescriptor owned(file.fd);
    std::string title(kLongestTitle + 1, '\0');
    ssize_t got = read(owned.Get(), title.data(), title.size());
    if (got < 0 || static_cast<std::size_t>(got) > kLongestTitle)
        return std::nullopt;
    title.resize(static_cast<std::size_t>(got));
    return title;
}

// A connection to the spy listening on `socket`, checked to be this user's;
// nothing when it does not answer.
FileDescriptor Connect(const fs::path& socket) {
    sockaddr_un address;
    if (!UnixAddressOf(socket, address))
        return FileDescriptor();
    FileDescriptor fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid() ||
        connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !PeerIsThisUser(fd.Get()))
        return FileDescriptor();
    return fd;
}

// Under the lock.
void NoteListening(const Spies& spies) {
    detail::spiesListening.store(!spies.listeners.empty(), std::memory_order_relaxed);
}

} // namespace

void LookForSpies() {
    std::optional<fs::path> folder;
    try {
        folder = ExistingDeviceFolder("spy");
    } catch (const std::exception&) {
        return; // a device not to be trusted has no spies either
    }
    if (!folder)
        return;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(*folder, error)) {
        const fs::path socket = entry.path();
        if (socket.extension() != ".sock")
            continue;
        Spies& spies = TheSpies();
        {
            std::lock_guard<std::mutex> guard(spies.lock);
            bool known = false;
            for (const Listener& listener : spies.listeners)
                known = known || listener.socket == socket;
            if (known)
                continue;
        }
        std::optional<std::string> title = ReadTitle(fs::path(socket).replace_extension(".title"));
        FileDescriptor fd = title ? Connect(socket) : FileDescriptor();
        if (!fd.Valid())
            continue; // a spy that has gone, or is not yet listening
        std::lock_guard<std::mutex> guard(spies.lock);
        spies.listeners.push_back(Listener{socket, std::move(fd), *title, 0});
        NoteListening(spies);
    }
}

namespace {

enum class Sent { Whole, NoRoom, Gone };

// A line goes whole or not at all (a sequenced packet a line).
Sent SendLine(int fd, const std::string& line) {
    for (;;) {
        if (send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return Sent::Whole;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? Sent::NoRoom
                                                                           : Sent::Gone;
    }
}

bool Wants(const std::string& title) {
    Spies& spies = TheSpies();
    std::lock_guard<std::mutex> guard(spies.lock);
    for (const Listener& listener : spies.listeners)
        if (listener.title == title)
            return true;
    return false;
}

// To each spy of `title`: first how many lines it lost, if it did, then the
// line; a spy with no room loses it too, and one that has gone is forgotten.
void Write(const std::string& title, const SpyLine& line) {
    const std::string text = FormatSpyLine(line);
    Spies& spies = TheSpies();
    std::lock_guard<std::mutex> guard(spies.lock);
    for (auto it = spies.listeners.begin(); it != spies.listeners.end();) {
        Listener& listener = *it;
        Sent sent = Sent::Whole;
        if (listener.title == title && listener.lost) {
            SpyLine lost;
            lost.pid = line.pid;
            lost.kind = SpyLine::Kind::Lost;
            lost.number = listener.lost;
            sent = SendLine(listener.fd.Get(), FormatSpyLine(lost));
            if (sent == Sent::Whole)
                listener.lost = 0;
        }
        if (listener.title == title && sent != Sent::Gone) {
            sent = listener.lost ? Sent::NoRoom : SendLine(listener.fd.Get(), text);
            if (sent == Sent::NoRoom)
                ++listener.lost;
        }
        it = sent == Sent::Gone ? spies.listeners.erase(it) : it + 1;
    }
    NoteListening(spies);
}

// Where a window lies: its top-level window's title, and how a line names
// it and the windows its parameters name.
class Place : public ParameterReader {
  public:
    explicit Place(HWND window) : window_(window) {
        top_ = window;
        for (std::optional<WindowFacts> facts = FindWindowFacts(top_);
             facts && (facts->style & WS_CHILD); facts = FindWindowFacts(top_))
            top_ = facts->parent;
        std::wstring title, className;
        ReadWindow(top_, [&title](const WindowState& state) { title = state.text; });
        ReadWindow(window, [&className](const WindowState& state) { className = state.className; });
        title_ = WideToUtf8(title);
        kind_ = KindOfClass(WideToUtf8(className));
    }
    const std::string& Title() const { return title_; }
    WindowKind Kind() const { return kind_; }
    std::string Label() const { return Window(reinterpret_cast<std::uintptr_t>(window_)); }

    std::string Window(std::uint64_t handle) const override {
        HWND named = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
        if (!named)
            return "none";
        if (named == top_)
            return "window";
        if (!IsLocalWindow(named))
            return "elsewhere";
        std::optional<WindowFacts> facts = FindWindowFacts(named);
        if (facts && IsWithin(named, top_))
            return std::to_string(static_cast<short>(facts->id));
        return "other";
    }
    std::string Text(std::uint64_t pointer) const override {
        const wchar_t* text =
            reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(pointer));
        return QuoteText(text ? WideToUtf8(text) : "");
    }

  private:
    HWND window_;
    HWND top_ = NULL;
    std::string title_;
    WindowKind kind_ = WindowKind::Other;
};

SpyLine Begun(SpyLine::Kind kind) {
    SpyLine line;
    line.pid = CurrentProcessId();
    line.kind = kind;
    line.number = ++lineNumbers;
    line.thread = CurrentThreadId();
    return line;
}

SpiedLine Spy(SpyLine::Kind kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Spying() || !window)
        return {};
    Place place(window);
    if (!Wants(place.Title()))
        return {};
    SpyLine line = Begun(kind);
    line.window = place.Label();
    line.name = MessageName(message, place.Kind());
    line.parameters = DescribeParameters(message, place.Kind(), static_cast<std::uint64_t>(wParam),
                                         static_cast<std::uint64_t>(lParam), place);
    Write(place.Title(), line);
    return {line.number, line.window + "\n" + place.Title(), line.name};
}

void Answered(const SpiedLine& spied, const std::string& result) {
    if (!spied.number)
        return;
    // The window's label and its title travel together in `window`: the
    // window may be gone by its answer (WM_DESTROY).
    std::size_t split = spied.window.find('\n');
    SpyLine line = Begun(SpyLine::Kind::Returned);
    line.answers = spied.number;
    line.window = spied.window.substr(0, split);
    line.name = spied.name;
    line.result = result;
    Write(spied.window.substr(split + 1), line);
}

} // namespace

void LookForSpiesOnce() {
    static std::once_flag once;
    std::call_once(once, LookForSpies);
}

SpiedLine SpySent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Spy(SpyLine::Kind::Sent, window, message, wParam, lParam);
}

void SpyReturned(const SpiedLine& sent, LRESULT result) {
    Answered(sent, DescribeResult(static_cast<std::int64_t>(result)));
}

void SpyPosted(const MSG& message) {
    Spy(SpyLine::Kind::Posted, message.hwnd, message.message, message.wParam, message.lParam);
}

SpiedLine SpyCall(const char* function, const std::wstring& title,
                  const std::vector<std::string>& parameters) {
    LookForSpiesOnce();
    if (!Spying() || !Wants(WideToUtf8(title)))
        return {};
    SpyLine line = Begun(SpyLine::Kind::Call);
    line.window = "-";
    line.name = function;
    line.parameters = parameters;
    Write(WideToUtf8(title), line);
    return {line.number, "-\n" + WideToUtf8(title), function};
}

void SpyCallReturned(const SpiedLine& call, const std::string& result) {
    Answered(call, result);
}

} // namespace handheld::gwes
