// A menu resource read into its top-level items, as the soft-key bar takes
// them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace handheld::shell {

struct MenuItem {
    UINT id = 0;
    std::wstring text;
    bool popup = false; // opens a submenu rather than giving a command
};

// The top-level items of a MENU resource (the classic format: a 4-byte
// header, then items); nothing when the data is cut short.
std::optional<std::vector<MenuItem>> ReadMenuTemplate(const void* data, size_t size);

} // namespace handheld::shell
