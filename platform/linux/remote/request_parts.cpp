#include "remote/request_parts.h"

#include "base/text.h"
#include "formats/window_line.h"
#include "gwes/window_table.h"

#include <cwctype>

namespace handheld::remote {

using gwes::FirstWindowWhere;
using gwes::QuoteText;
using gwes::ReadWindow;
using gwes::WindowState;

Reply Done(const std::string& body) {
    return Reply{0, body};
}
Reply Failed(const std::string& why) {
    return Reply{kReplyFailed, why};
}

Reply Misfit(const std::string& why) {
    return Reply{kReplyMisfit, why};
}

std::string Quoted(const std::wstring& text) {
    return QuoteText(WideToUtf8(text));
}

std::string Lower(const std::wstring& text) {
    std::wstring lower;
    for (wchar_t c : text)
        lower += static_cast<wchar_t>(std::towlower(c));
    return WideToUtf8(lower);
}

bool ParseNumber(const std::string& text, long long& value) {
    try {
        size_t used = 0;
        value = std::stoll(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

bool ParseParameter(const std::string& text, unsigned long long& value) {
    try {
        size_t used = 0;
        value = !text.empty() && text[0] == '-'
                    ? static_cast<unsigned long long>(std::stoll(text, &used, 0))
                    : std::stoull(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

std::optional<HWND> NamedControl(HWND window, const std::string& text, std::string& why) {
    long long id;
    if (!ParseNumber(text, id)) {
        why = "not a control id: " + text;
        return std::nullopt;
    }
    short wanted = static_cast<short>(id);
    if (HWND control = FirstWindowWhere(window, [wanted](const WindowState& state) {
            return static_cast<short>(state.id) == wanted;
        }))
        return control;
    why = "the window has no control " + text;
    return std::nullopt;
}

Reply Outcome(bool ok, const std::string& why) {
    return ok ? Done() : Failed(why);
}

std::string ClassOf(HWND window) {
    std::wstring name;
    ReadWindow(window, [&name](const WindowState& state) { name = state.className; });
    return Lower(name);
}

std::string TextOf(HWND window) {
    std::wstring text;
    ReadWindow(window, [&text](const WindowState& state) { text = state.text; });
    return Quoted(text);
}

} // namespace handheld::remote
