// Which items of a menu become the soft-key bar's two keys.
#include "shell/menu_bar.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using handheld::shell::MenuItem;
using handheld::shell::SoftKey;
using handheld::shell::SoftKeysOfMenu;

MenuItem Item(UINT id, const wchar_t* text) {
    MenuItem item;
    item.id = id;
    item.text = text;
    return item;
}

MenuItem Popup(const wchar_t* text) {
    // The id 0 never reaches a key, since SoftKeysOfMenu passes over a submenu before it takes the
    // id.
    MenuItem item = Item(0, text);
    item.popup = true;
    return item;
}

// A key as "ID text", or "none".
std::string Key(const std::optional<SoftKey>& key) {
    if (!key)
        return "none";
    // Narrows character by character, which keeps the text intact only for ASCII labels such as
    // those in the table below.
    return std::to_string(key->id) + " " + std::string(key->text.begin(), key->text.end());
}

// Position is counted with submenus included: with "More" first and "Exit" second, "Exit" stays
// the right key and does not move over to the empty left one.
TEST(SoftKeysOfMenu, TheFirstItemIsTheLeftKeyAndTheLastOfTwoOrMoreTheRight) {
    struct Case {
        const char* name;
        std::vector<MenuItem> items;
        const char* left;
        const char* right;
    } cases[] = {
        {"none", {}, "none", "none"},
        {"one item", {Item(40003, L"Hide")}, "40003 Hide", "none"},
        {"two", {Item(40003, L"Hide"), Item(40004, L"Exit")}, "40003 Hide", "40004 Exit"},
        {"three", {Item(1, L"One"), Item(2, L"Two"), Item(3, L"Three")}, "1 One", "3 Three"},
        {"a submenu first", {Popup(L"More"), Item(40004, L"Exit")}, "none", "40004 Exit"},
        {"a submenu last", {Item(40003, L"Hide"), Popup(L"More")}, "40003 Hide", "none"},
    };
    for (const Case& c : cases) {
        handheld::shell::SoftKeys keys = SoftKeysOfMenu(c.items);
        // Key gives a std::string, so the table's char pointers are compared by content; a
        // mismatch is reported with the case's name and the remaining cases still run.
        EXPECT_EQ(Key(keys.left), c.left) << c.name;
        EXPECT_EQ(Key(keys.right), c.right) << c.name;
    }
}

} // namespace
