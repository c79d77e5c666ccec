// Window classes: gwes's own (static, button, the dialog class "Dialog"),
// the trackbar once InitCommonControls has run, and those the shell adds.
// Names compare without regard to case, as the platform does.
#pragma once

#include <windows.h>

#include <string>

namespace handheld::gwes {

void RegisterWindowClass(const std::wstring& name, WNDPROC proc);
// The class's procedure and its own spelling of the name; null if unknown.
WNDPROC FindWindowClass(const std::wstring& name, std::wstring* canonicalName = nullptr);

bool SameText(const std::wstring& a, const std::wstring& b); // ignoring case

// The procedures of gwes's own classes.
LRESULT CALLBACK StaticControlProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonControlProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TrackbarControlProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogClassProc(HWND, UINT, WPARAM, LPARAM);

} // namespace handheld::gwes
