// A modal dialog on a window thread of its own, for tests that drive the
// dialog manager and the controls through the input path the display and
// `handheld` use and look at what the dialog procedure was told: its
// template, written as the resource compiler lays one out; the procedure,
// which records every command and scroll notification as a line; and waits
// on the dialog's state, each with a bound that fails the test.
#pragma once

#include "gwes/input.h"
#include "testing/byte_builder.h"
#include "testing/fresh_device_test.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace handheld::testing {

// A classic dialog template, written as the resource compiler lays it out.
class TemplateBytes {
  public:
    TemplateBytes(DWORD style, const char* title, int controls) {
        bytes_.Dword(style).Dword(0).Word(controls).Word(0).Word(0).Word(156).Word(155);
        bytes_.Word(0).Word(0).String(Wide(title));
    }
    TemplateBytes& Control(DWORD style, int x, int y, int cx, int cy, int id, const char* cls,
                           const char* text) {
        bytes_.AlignToDword().Dword(style | WS_CHILD | WS_VISIBLE).Dword(0);
        bytes_.Word(x).Word(y).Word(cx).Word(cy).Word(id);
        if (std::string(cls) == "button")
            bytes_.Ordinal(0x0080);
        else
            bytes_.String(Wide(cls));
        bytes_.String(Wide(text)).Word(0);
        return *this;
    }
    const DLGTEMPLATE* Get() const {
        return reinterpret_cast<const DLGTEMPLATE*>(bytes_.Bytes().data());
    }

  private:
    static std::wstring Wide(const char* text) {
        return std::wstring(text, text + std::strlen(text));
    }
    ByteBuilder bytes_;
};

// Waits until `done()` holds, looking again every millisecond, for at most
// five seconds; false when it never did.
inline bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The dialog runs from SetUp to TearDown. What its procedure is told comes
// out of DrainNotes() as lines: "command ID" for WM_COMMAND, "scroll ID code C"
// (and " pos P" for the thumb's codes) for WM_HSCROLL, "destroy" for
// WM_DESTROY.
class ModalDialogTest : public FreshDeviceTest {
  protected:
    void SetUp() override {
        InitCommonControls();
        current_ = this;
        thread_ = std::thread([this] {
            result_ = DialogBoxIndirectParamW(NULL, template_.Get(), NULL, Procedure, 0);
        });
        ASSERT_TRUE(Eventually([this] { return Dialog() && IsWindowVisible(Dialog()); }))
            << "the dialog did not open";
        DrainNotes(); // what opening the dialog told it
    }
    void TearDown() override {
        if (IsWindow(Dialog()))
            EndDialogFromOutside();
        // A dialog that does not end would hold the join until the suite's
        // timeout, and say nothing: it fails here, by name, instead.
        if (!Eventually([this] { return !IsWindow(Dialog()); })) {
            ADD_FAILURE() << "the dialog did not end within five seconds of its EndDialog";
            std::abort();
        }
        thread_.join();
        current_ = nullptr;
    }

    HWND Dialog() {
        std::lock_guard<std::mutex> guard(lock_);
        return dialog_;
    }
    HWND Control(int id) { return GetDlgItem(Dialog(), id); }
    std::vector<std::string> DrainNotes() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> events;
        events.swap(events_);
        return events;
    }
    void Record(const std::string& event) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(event);
    }
    void Press(int key) {
        ASSERT_TRUE(gwes::DeliverKey(Dialog(), key, true));
        ASSERT_TRUE(gwes::DeliverKey(Dialog(), key, false));
    }
    int Position(int id) { return (int)SendMessageW(Control(id), TBM_GETPOS, 0, 0); }
    // Runs `call` on the dialog's thread, as a message sent to it would.
    void OnDialogThread(const std::function<void()>& call) {
        SendMessageW(Dialog(), kRunMessage, 0, reinterpret_cast<LPARAM>(&call));
    }
    // Ends the dialog with IDCANCEL from the test's thread, as a soft key
    // would.
    void EndDialogFromOutside() {
        OnDialogThread([this] { EndDialog(Dialog(), IDCANCEL); });
    }

    // What WM_INITDIALOG does and answers (by default nothing, and TRUE),
    // and what a command does besides being recorded.
    std::function<BOOL(HWND)> initDialog_ = [](HWND) { return TRUE; };
    std::function<void(HWND, int)> onCommand_ = [](HWND, int) {};
    TemplateBytes template_ = TemplateBytes(WS_CAPTION, "Dialog", 0);
    std::thread thread_;
    INT_PTR result_ = 0;

  private:
    static constexpr UINT kRunMessage = WM_USER + 0x300;

    static BOOL CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        ModalDialogTest* test = current_;
        switch (message) {
        case WM_INITDIALOG: {
            {
                std::lock_guard<std::mutex> guard(test->lock_);
                test->dialog_ = window;
            }
            return test->initDialog_(window);
        }
        case WM_COMMAND:
            test->Record("command " + std::to_string(LOWORD(wParam)));
            test->onCommand_(window, LOWORD(wParam));
            return TRUE;
        case WM_HSCROLL: {
            int code = LOWORD(wParam);
            std::string event = "scroll " + std::to_string(GetDlgCtrlID((HWND)lParam)) + " code " +
                                std::to_string(code);
            if (code == TB_THUMBTRACK || code == TB_THUMBPOSITION)
                event += " pos " + std::to_string(HIWORD(wParam));
            test->Record(event);
            return FALSE;
        }
        case WM_DESTROY:
            test->Record("destroy");
            return FALSE;
        case kRunMessage:
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return TRUE;
        default:
            return FALSE;
        }
    }

    static inline ModalDialogTest* current_ = nullptr;
    std::mutex lock_;
    std::vector<std::string> events_;
    HWND dialog_ = NULL;
};

} // namespace handheld::testing
