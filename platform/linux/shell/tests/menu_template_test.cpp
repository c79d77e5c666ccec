// Reading menu resources into the items a soft-key bar shows.
#include "shell/menu_template.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using handheld::shell::ReadMenuTemplate;

struct MenuBytes {
    std::vector<std::uint8_t> bytes{0, 0, 0, 0}; // version 0, no extra header
    MenuBytes& Word(unsigned w) {
        bytes.push_back(w & 0xFF);
        bytes.push_back((w >> 8) & 0xFF);
        return *this;
    }
    MenuBytes& Text(const char* text) {
        for (; *text; ++text)
            Word(static_cast<unsigned char>(*text));
        return Word(0);
    }
    MenuBytes& Item(unsigned flags, unsigned id, const char* text) {
        return Word(flags).Word(id).Text(text);
    }
};

TEST(MenuTemplate, ReadsAFlatMenuInOrder) {
    MenuBytes menu;
    menu.Item(0, 40003, "Hide").Item(0x80, 40004, "Exit");
    auto items = ReadMenuTemplate(menu.bytes.data(), menu.bytes.size());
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
    menu.Item(0, 7, "Inner").Item(0x80, 8, "Last inner");
    menu.Item(0x80, 2, "Two");
    auto items = ReadMenuTemplate(menu.bytes.data(), menu.bytes.size());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    EXPECT_TRUE((*items)[1].popup);
    EXPECT_EQ((*items)[1].text, L"More");
    EXPECT_EQ((*items)[2].id, 2u);
}

TEST(MenuTemplate, RefusesAMenuCutShort) {
    MenuBytes menu;
    menu.Item(0, 40003, "Hide").Item(0x80, 40004, "Exit");
    for (size_t size : {size_t(0), size_t(3), menu.bytes.size() - 1, menu.bytes.size() - 6})
        EXPECT_FALSE(ReadMenuTemplate(menu.bytes.data(), size)) << "size " << size;
    MenuBytes noEnd;
    noEnd.Item(0, 1, "No end flag");
    EXPECT_FALSE(ReadMenuTemplate(noEnd.bytes.data(), noEnd.bytes.size()));
}

} // namespace
