// Reading menu resources into the items a soft-key bar shows.
#include "shell/menu_template.h"
#include "testing/byte_builder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdint>
#include <vector>

namespace {

using handheld::shell::ReadMenuTemplate;

// A menu template as the resource compiler lays it out: version 0 and no
// extra header, then each item's flags, id (none for a popup) and text.
struct MenuBytes {
    // The header is written as the member is initialised, so a test adds only items.
    handheld::testing::ByteBuilder builder = [] {
        handheld::testing::ByteBuilder header;
        header.Word(0).Word(0);
        return header;
    }();
    MenuBytes& Word(unsigned w) {
        builder.Word(static_cast<std::uint16_t>(w));
        return *this;
    }
    MenuBytes& Text(const char* text) {
        // Widens char by char, which is right for ASCII text.
        builder.String(std::wstring(text, text + std::strlen(text)));
        return *this;
    }
    // For plain items only: a popup goes through Word and Text, as an id there would be read as
    // the start of its text.
    MenuBytes& Item(unsigned flags, unsigned id, const char* text) {
        return Word(flags).Word(id).Text(text);
    }
    const std::vector<std::uint8_t>& bytes() const { return builder.Bytes(); }
};

TEST(MenuTemplate, ReadsAFlatMenuInOrder) {
    MenuBytes menu;
    menu.Item(0, 40003, "Hide").Item(0x80, 40004, "Exit");
    auto items = ReadMenuTemplate(menu.bytes().data(), menu.bytes().size());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].id, 40003u);
    EXPECT_EQ((*items)[0].text, L"Hide");
    EXPECT_EQ((*items)[1].id, 40004u);
    EXPECT_EQ((*items)[1].text, L"Exit");
}

TEST(MenuTemplate, PassesOverTheItemsOfASubmenu) {
    MenuBytes menu;
    menu.Item(0, 1, "One");
    menu.Word(0x10).Text("More"); // a popup has no id
    // The 0x80 on "Last inner" ends only the submenu; "Two" carries another to end the menu
    // itself.
    menu.Item(0, 7, "Inner").Item(0x80, 8, "Last inner");
    menu.Item(0x80, 2, "Two");
    auto items = ReadMenuTemplate(menu.bytes().data(), menu.bytes().size());
    ASSERT_TRUE(items);
    // Three and not five: the two inner items are read, to find where "Two" starts, but not kept.
    ASSERT_EQ(items->size(), 3u);
    EXPECT_TRUE((*items)[1].popup);
    EXPECT_EQ((*items)[1].text, L"More");
    EXPECT_EQ((*items)[2].id, 2u);
}

TEST(MenuTemplate, RefusesAMenuCutShort) {
    MenuBytes menu;
    menu.Item(0, 40003, "Hide").Item(0x80, 40004, "Exit");
    // The whole menu is 32 bytes. Sizes 0 and 3 end inside the header, 31 halves the terminator of
    // "Exit", and 26 stops after its "Ex".
    for (size_t size : {size_t(0), size_t(3), menu.bytes().size() - 1, menu.bytes().size() - 6})
        EXPECT_FALSE(ReadMenuTemplate(menu.bytes().data(), size)) << "size " << size;
    // No item is cut here, but none is flagged as the last, so the reader looks for another and
    // finds the data at its end.
    MenuBytes noEnd;
    noEnd.Item(0, 1, "No end flag");
    EXPECT_FALSE(ReadMenuTemplate(noEnd.bytes().data(), noEnd.bytes().size()));
}

} // namespace
