/*
 * Maps window class names to their procedures in one process-wide list that starts with three
 * entries. Registering and finding both hold the same lock and compare names with SameText, so
 * names differing only in case share a single entry.
 */
#include "gwes/window_class.h"

#include <cwctype>
#include <mutex>
#include <vector>

namespace handheld::gwes {

namespace {

struct Registered {
    std::wstring name;
    WNDPROC proc;
};

std::mutex classesLock;
std::vector<Registered>& Classes() {
    static auto* classes = new std::vector<Registered>{
        {L"Dialog", DialogClassProc},
        {L"static", StaticControlProc},
        {L"button", ButtonControlProc},
    };
    return *classes;
}

} // namespace

bool SameText(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

void RegisterWindowClass(const std::wstring& name, WNDPROC proc) {
    std::lock_guard<std::mutex> guard(classesLock);
    for (Registered& known : Classes())
        if (SameText(known.name, name)) {
            // Registering "BUTTON" swaps the procedure of the existing "button" entry and keeps
            // the earlier spelling, which FindWindowClass then hands back as canonicalName.
            known.proc = proc;
            return;
        }
    Classes().push_back({name, proc});
}

WNDPROC FindWindowClass(const std::wstring& name, std::wstring* canonicalName) {
    std::lock_guard<std::mutex> guard(classesLock);
    for (const Registered& known : Classes())
        if (SameText(known.name, name)) {
            if (canonicalName)
                *canonicalName = known.name;
            return known.proc;
        }
    return nullptr;
}

} // namespace handheld::gwes
