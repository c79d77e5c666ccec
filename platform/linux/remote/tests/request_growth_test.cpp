// Window requests leave nothing behind: however many another process sends,
// on one kept connection or on a new one each, and whatever threads come and
// go meanwhile, gwes's table of message queues and the process's threads
// come back to what they were once the window server was serving.
#include "remote/window_client.h"
#include "gwes/thread_queue.h"
#include "remote/window_requests.h"
#include "testing/fresh_device_test.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using handheld::gwes::MessageQueueCount;
using handheld::remote::CallWindowProcess;
using handheld::remote::FormatWindowHandle;
using handheld::remote::Reply;
using handheld::remote::Request;

constexpr int kTrackbarId = 1005;

std::size_t ThreadCount() {
    std::size_t threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads += entry.is_directory();
    return threads;
}

// A dialog with one trackbar on a thread of its own, pumping its messages
// until it is told to quit.
class WindowThread {
  public:
    WindowThread() {
        std::promise<HWND> made;
        std::future<HWND> ready = made.get_future();
        thread_ = std::thread([this, &made] {
            InitCommonControls();
            HWND dialog = CreateWindowExW(0, L"Dialog", L"Growth", WS_VISIBLE, 0, 0, 240, 320, NULL,
                                          NULL, NULL, NULL);
            CreateWindowExW(
                0, L"msctls_trackbar32", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 30,
                dialog, reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(kTrackbarId)), NULL, NULL);
            made.set_value(dialog);
            MSG message;
            while (GetMessageW(&message, NULL, 0, 0) > 0)
                DispatchMessageW(&message);
            DestroyWindow(dialog);
        });
        dialog_ = ready.get();
    }
    ~WindowThread() {
        PostMessageW(dialog_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND Dialog() const { return dialog_; }

  private:
    std::thread thread_;
    HWND dialog_ = NULL;
};

// Runs `requests` in a child process, `perConnection` of them on each of
// its connections to this one; the child's exit code says whether every
// request was answered with success.
bool RequestFromChild(const std::vector<Request>& requests, std::size_t perConnection) {
    pid_t server = getpid();
    pid_t child = fork();
    if (child == 0) {
        int failures = 0;
        for (std::size_t at = 0; at < requests.size(); at += perConnection) {
            // A new child for each connection: a process keeps its connection.
            pid_t asker = fork();
            if (asker == 0) {
                bool ok = true;
                for (std::size_t i = at; i < requests.size() && i < at + perConnection; ++i) {
                    std::optional<Reply> reply = CallWindowProcess(server, requests[i], 10000);
                    ok = ok && reply && reply->status == 0;
                }
                _exit(ok ? 0 : 1);
            }
            int status = 0;
            failures += asker < 0 || waitpid(asker, &status, 0) != asker || !WIFEXITED(status) ||
                        WEXITSTATUS(status) != 0;
        }
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// What reaches the window's thread (a slide, the controls' state) and what
// only reads gwes's table (the windows).
std::vector<Request> Mix(HWND dialog, std::size_t count) {
    const std::string handle = FormatWindowHandle(dialog);
    std::vector<Request> requests;
    for (std::size_t i = 0; i < count; ++i) {
        switch (i % 3) {
        case 0:
            requests.push_back(
                {"slide", handle, std::to_string(kTrackbarId), std::to_string(10 + i % 50)});
            break;
        case 1:
            requests.push_back({"controls", handle});
            break;
        default:
            requests.push_back({"windows"});
        }
    }
    return requests;
}

class RequestTrafficTest : public handheld::testing::FreshDeviceTest {};

TEST_F(RequestTrafficTest, QueuesAndThreadsComeBackAfterManyRequestsAndEndedThreads) {
    WindowThread window;
    SendMessageW(GetDlgItem(window.Dialog(), kTrackbarId), TBM_SETRANGE, TRUE, MAKELONG(0, 100));
    // The server's workers, started by the first request that may block:
    // a few, whatever the requests.
    const std::size_t threads = ThreadCount() + 3;
    // Every queue the server needs, as they are once serving.
    ASSERT_TRUE(RequestFromChild(Mix(window.Dialog(), 30), 10));
    const std::size_t queues = MessageQueueCount();

    // A kept connection, and a new connection for every ten requests.
    EXPECT_TRUE(RequestFromChild(Mix(window.Dialog(), 2000), 2000));
    EXPECT_TRUE(RequestFromChild(Mix(window.Dialog(), 300), 10));
    // Threads that take a message they posted themselves, or make a window,
    // and end.
    for (int i = 0; i < 20; ++i) {
        std::thread([i] {
            if (i % 2) {
                PostQuitMessage(0);
                MSG message;
                GetMessageW(&message, NULL, 0, 0);
            } else {
                HWND own = CreateWindowExW(0, L"Dialog", L"Brief", 0, 0, 0, 10, 10, NULL, NULL,
                                           NULL, NULL);
                DestroyWindow(own);
            }
        }).join();
    }
    EXPECT_EQ(MessageQueueCount(), queues);
    EXPECT_LE(ThreadCount(), threads);
}

} // namespace
