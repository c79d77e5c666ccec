// Windows as the dialog and the power watcher use them: finding controls by
// id, enabling them from any thread, and handles that die with the window.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "testing/fresh_device_test.h"

namespace {

using Windows = handheld::testing::FreshDeviceTest;

// Without WS_CHILD the window is top-level, and its NULL parent argument means it has no owner.
HWND CreateDialogWindow() {
    return CreateWindowExW(0, L"Dialog", L"Panel", WS_VISIBLE, 0, 0, 240, 320, NULL, NULL, NULL,
                           NULL);
}

// The id travels in the menu argument, which CreateWindowExW reads as an id only for a WS_CHILD
// window. InitCommonControls comes first because the trackbar class must be registered before a
// window of it can be made.
HWND CreateControl(HWND parent, int id, DWORD extraStyle = 0) {
    InitCommonControls();
    return CreateWindowExW(0, L"msctls_trackbar32", L"", WS_CHILD | WS_VISIBLE | extraStyle, 0, 0,
                           10, 10, parent, reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)),
                           NULL, NULL);
}

TEST_F(Windows, GetDlgItemFindsAChildByIdOnlyInItsOwnParent) {
    HWND dialog = CreateDialogWindow();
    HWND other = CreateDialogWindow();
    HWND a = CreateControl(dialog, 1001);
    HWND b = CreateControl(dialog, 1003);
    HWND elsewhere = CreateControl(other, 1005);
    EXPECT_EQ(GetDlgItem(dialog, 1001), a);
    EXPECT_EQ(GetDlgItem(dialog, 1003), b);
    // A control with id 1005 exists, but under `other`, so the search among the children of
    // `dialog` must miss it.
    EXPECT_EQ(GetDlgItem(dialog, 1005), (HWND)NULL);
    EXPECT_EQ(GetDlgItem(other, 1005), elsewhere);
    EXPECT_EQ(GetDlgCtrlID(b), 1003);
    DestroyWindow(dialog);
    DestroyWindow(other);
}

TEST_F(Windows, EnableWindowReportsWhetherItWasDisabledBefore) {
    HWND dialog = CreateDialogWindow();
    HWND slider = CreateControl(dialog, 1001, WS_DISABLED);
    EXPECT_FALSE(IsWindowEnabled(slider));
    // The result is the earlier disabled state, not success: TRUE here because the slider began
    // with WS_DISABLED.
    EXPECT_TRUE(EnableWindow(slider, TRUE));
    EXPECT_TRUE(IsWindowEnabled(slider));
    EXPECT_FALSE(EnableWindow(slider, TRUE));
    // This call does disable the slider, yet gives FALSE because it was enabled until now.
    EXPECT_FALSE(EnableWindow(slider, FALSE));
    EXPECT_FALSE(IsWindowEnabled(slider));
    DestroyWindow(dialog);
}

TEST_F(Windows, NullAndDestroyedWindowsNameNothing) {
    EXPECT_EQ(GetDlgItem(NULL, 0), (HWND)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
    // FALSE is also the answer for a window that was enabled, so the result alone does not show
    // that the handle was refused.
    EXPECT_FALSE(EnableWindow(NULL, TRUE));

    HWND dialog = CreateDialogWindow();
    HWND slider = CreateControl(dialog, 1001);
    ASSERT_TRUE(DestroyWindow(dialog));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(slider)); // children go with their parent
    EXPECT_FALSE(EnableWindow(slider, FALSE));
    EXPECT_EQ(GetDlgItem(dialog, 1001), (HWND)NULL);
    // A new window never takes a destroyed one's handle.
    HWND next = CreateDialogWindow();
    EXPECT_NE(next, dialog);
    EXPECT_NE(next, slider);
    DestroyWindow(next);
}

TEST_F(Windows, UnknownClassAndOrphanChildAreRefused) {
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, NULL, NULL, NULL, NULL),
              (HWND)NULL);
    // CreateControl has registered the class by then, so what is refused here is WS_CHILD with a
    // NULL parent.
    EXPECT_EQ(CreateControl(NULL, 1001), (HWND)NULL);
}

} // namespace
