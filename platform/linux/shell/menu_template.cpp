/*
 * Walks a menu resource's bytes once, front to back. ReadMenuTemplate steps over the header and
 * gives a Reader to ReadItems, which calls itself for a submenu. Each level moves the same read
 * position, so a submenu must be read through before its next sibling can be. A read past the end
 * fails at every level, and the caller gets the complete list or nothing.
 */
#include "shell/menu_template.h"

#include "base/text.h"

#include <cstring>

namespace handheld::shell {

namespace {

const WORD kPopup = 0x0010;
const WORD kEnd = 0x0080;

struct Reader {
    const unsigned char* data;
    size_t size;
    size_t at = 0;

    bool Word(WORD& value) {
        if (at + 2 > size)
            return false;
        // Low byte first whatever the host's order: the bytes 0x43 0x9C give 0x9C43, which is
        // 40003.
        value = static_cast<WORD>(data[at] | (data[at + 1] << 8));
        at += 2;
        return true;
    }
    bool Text(std::wstring& text) {
        std::u16string units;
        for (WORD unit; Word(unit);) {
            if (unit == 0) {
                text = Utf16ToWide(units);
                return true;
            }
            units += static_cast<char16_t>(unit);
        }
        return false;
    }
};

// Reads items up to the one flagged as the last; top-level items go to
// `items`, those of submenus are read past.
bool ReadItems(Reader& reader, std::vector<MenuItem>* items) {
    for (;;) {
        WORD flags;
        MenuItem item;
        if (!reader.Word(flags))
            return false;
        item.popup = (flags & kPopup) != 0;
        // A submenu's entry carries no id; its text follows the flags directly, and taking a word
        // here would eat the first character.
        if (!item.popup) {
            WORD id;
            if (!reader.Word(id))
                return false;
            item.id = id;
        }
        if (!reader.Text(item.text))
            return false;
        if (item.popup && !ReadItems(reader, nullptr))
            return false;
        if (items)
            items->push_back(item);
        if (flags & kEnd)
            return true;
    }
}

} // namespace

std::optional<std::vector<MenuItem>> ReadMenuTemplate(const void* data, size_t size) {
    Reader reader{static_cast<const unsigned char*>(data), size};
    WORD version, headerSize;
    if (!data || !reader.Word(version) || !reader.Word(headerSize) || version != 0)
        return std::nullopt;
    // A header size beyond the data needs no check here: the next Word finds `at` past the end and
    // fails.
    reader.at += headerSize;
    std::vector<MenuItem> items;
    if (!ReadItems(reader, &items))
        return std::nullopt;
    return items;
}

} // namespace handheld::shell
