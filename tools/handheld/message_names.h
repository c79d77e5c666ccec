// The window messages by name, as `handheld send` takes them: the messages
// the platform declares for the program (windows.h, commctrl.h), each with
// the number those headers give it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace handheld::tool {

// The message named `name` in any case ("WM_CLOSE", "tbm_setpos"), or
// nothing when no message has that name.
std::optional<std::uint32_t> MessageByName(const std::string& name);

} // namespace handheld::tool
