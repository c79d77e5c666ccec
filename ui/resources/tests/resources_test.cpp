// The program's compiled resources, read back the way the program and the
// dialog manager read them: through FindResourceW/LoadResource from the .res
// linked into this test, then the dialog template reader. Dialog 103 against
// the control panel's layout row by row, menu 102's two soft-key commands,
// icon group 101's eight images, and the languages.
#include "base/text.h"
#include "kernel/process_instance.h"
#include "resources/dialog_template.h"
#include "resources/resource_table.h"
#include "ui/resources/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>

namespace handheld::resources {
namespace {

// A resource's bytes in place in the loaded module, not a copy, so nothing is freed. The data
// stays null when the resource was not found.
struct Loaded {
    const std::uint8_t* data = nullptr;
    DWORD size = 0;
};

// Finds, loads and locks a resource of this program. A failure is recorded with EXPECT, because
// ASSERT cannot be used in a function that returns a value; the caller gets an empty Loaded and
// has to stop by itself before reading from it.
Loaded Load(LPCWSTR name, LPCWSTR type) {
    HRSRC resource = FindResourceW(nullptr, name, type);
    EXPECT_NE(resource, nullptr) << "error " << GetLastError();
    if (resource == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, resource);
    EXPECT_EQ(LockResource(loaded), loaded);
    return {static_cast<const std::uint8_t*>(LockResource(loaded)),
            SizeofResource(nullptr, resource)};
}

// Puts a little-endian word together byte by byte, so p needs no alignment: the bytes 09 04 give
// 0x0409.
WORD WordAt(const std::uint8_t* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
DWORD DwordAt(const std::uint8_t* p) {
    // The high word is widened before the shift; as a plain int, a word of 0x8000 or more would be
    // shifted into the sign bit.
    return WordAt(p) | (static_cast<DWORD>(WordAt(p + 2)) << 16);
}

TEST(ProgramResources, AreTheDialogMenuAndIconInTheirLanguages) {
    ASSERT_TRUE(ProgramResources().present);
    // Each record becomes "type:name:language", the language in hex. A multiset ignores the order
    // of the records but keeps duplicates, so the eight icon images, which share one string, are
    // still counted.
    std::multiset<std::string> found;
    for (const ResourceRecord& record : ProgramResources().records) {
        ASSERT_TRUE(record.type.isOrdinal);
        ASSERT_TRUE(record.name.isOrdinal);
        // The icon images' own ids are the compiler's choice; the group names them.
        std::string name = record.type.ordinal == 3 ? "*" : std::to_string(record.name.ordinal);
        char language[8];
        std::snprintf(language, sizeof language, "%04x", record.language);
        found.insert(std::to_string(record.type.ordinal) + ":" + name + ":" + language);
    }
    std::multiset<std::string> expected = {"5:103:0409", "4:102:0000", "14:101:0000"};
    for (int i = 0; i < 8; ++i)
        expected.insert("3:*:0000");
    EXPECT_EQ(found, expected);
}

TEST(ProgramResources, DialogIsTheControlPanelLayout) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_EQUALISER), RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    // A null module and the program's own instance must lead to the same resource.
    EXPECT_EQ(FindResourceW(kernel::ProcessInstance(), MAKEINTRESOURCEW(IDD_EQUALISER), RT_DIALOG),
              resource);

    Loaded dialog = Load(MAKEINTRESOURCEW(IDD_EQUALISER), RT_DIALOG);
    ASSERT_NE(dialog.data, nullptr);
    // Dialog templates have to start on a 4-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(dialog.data) % 4, 0u);
    EXPECT_EQ(ProgramResourceBytesFrom(dialog.data), dialog.size);

    DialogTemplate t;
    std::string error;
    // Stops here on failure, since the checks below read what the parser filled in.
    ASSERT_TRUE(ParseDialogTemplate(dialog.data, dialog.size, t, error)) << error;
    EXPECT_FALSE(t.extended);
    EXPECT_EQ(t.style, 0x00C80048u);
    EXPECT_EQ(t.exStyle, 0u);
    EXPECT_EQ(std::make_tuple(t.x, t.y, t.cx, t.cy), std::make_tuple(0, 0, 156, 155));
    EXPECT_EQ(t.menu.kind, TemplateName::Kind::None);
    EXPECT_EQ(t.windowClass.kind, TemplateName::Kind::None);
    EXPECT_EQ(t.title, L"Zelto Equaliser");
    EXPECT_TRUE(t.hasFont);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.faceName, L"MS Shell Dlg");

    // One expected control. Rows are matched by position, so their order is tested too; it is the
    // order in which the dialog manager creates the controls and the Tab key visits them.
    struct Row {
        int id;
        const wchar_t* className;
        const wchar_t* text; // nullptr: the credit line, whose wording is free
        DWORD style;
        short x, y, cx, cy;
    };
    const wchar_t* const trackbar = L"msctls_trackbar32";
    const Row rows[] = {
        {-1, L"Static", L"Volume:", 0x50020000, 7, 14, 80, 8},
        {IDC_VOLUME, trackbar, L"", 0x50010009, 7, 23, 142, 19},
        {IDC_ENABLE, L"Button", L"Enable equaliser", 0x50010003, 7, 3, 68, 10},
        {IDC_BAND0, trackbar, L"", 0x50010009, 7, 43, 142, 19},
        {IDC_BAND1, trackbar, L"", 0x50010009, 7, 63, 142, 19},
        {IDC_BAND2, trackbar, L"", 0x50010009, 7, 83, 142, 19},
        {IDC_BAND3, trackbar, L"", 0x50010009, 7, 103, 142, 19},
        {IDC_BAND4, trackbar, L"", 0x50010009, 7, 123, 142, 19},
        {-1, L"Static", nullptr, 0x58020000, 29, 142, 97, 8},
        {IDC_RESET, L"Button", L"Reset", 0x50010000, 101, 2, 43, 13},
    };
    // Ends the test on a different count, so that rows[i] below stays within the table.
    ASSERT_EQ(t.items.size(), std::size(rows));
    for (std::size_t i = 0; i < t.items.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const DialogItemTemplate& item = t.items[i];
        const Row& row = rows[i];
        EXPECT_EQ(item.id, row.id);
        EXPECT_EQ(item.className, row.className);
        // An ordinal would leave no text to compare, so it ends the test first.
        ASSERT_NE(item.text.kind, TemplateName::Kind::Ordinal);
        if (row.text != nullptr) {
            EXPECT_EQ(item.text.text, row.text);
        } else {
            // The wording is free, but there must be some, and on one line.
            EXPECT_FALSE(item.text.text.empty());
            EXPECT_EQ(item.text.text.find_first_of(L"\r\n"), std::wstring::npos);
        }
        EXPECT_EQ(item.style, row.style);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(std::make_tuple(item.x, item.y, item.cx, item.cy),
                  std::make_tuple(row.x, row.y, row.cx, row.cy));
        EXPECT_TRUE(item.creationData.empty());
    }
}

// Walks the raw menu template: a 4-byte header, then for each item a word of flags, a word of id
// and UTF-16 text closed by a null word.
TEST(ProgramResources, MenuHasHideThenExit) {
    Loaded menu = Load(MAKEINTRESOURCEW(IDR_MENUBAR), RT_MENU);
    ASSERT_GE(menu.size, 4u);
    EXPECT_EQ(WordAt(menu.data), 0);     // version
    EXPECT_EQ(WordAt(menu.data + 2), 0); // header size
    const WORD kPopup = 0x0010, kEnd = 0x0080;

    // One line an item: flags, id, text.
    std::vector<std::string> items;
    std::size_t at = 4;
    for (bool end = false; !end;) {
        // Checked before each read, so a template without an end flag fails here instead of
        // running past its data.
        ASSERT_LE(at + 4, menu.size);
        const WORD flags = WordAt(menu.data + at);
        // A pop-up item has no id word, so reading on as below would take its text for an id.
        ASSERT_EQ(flags & kPopup, 0) << "a pop-up";
        std::string item = std::to_string(flags) + " " + std::to_string(WordAt(menu.data + at + 2));
        at += 4;
        std::u16string text;
        for (;;) {
            ASSERT_LE(at + 2, menu.size);
            const WORD c = WordAt(menu.data + at);
            at += 2;
            if (c == 0)
                break;
            text += static_cast<char16_t>(c);
        }
        items.push_back(item + " " + Utf16ToUtf8(text));
        // The end flag sits on the last item itself, which is therefore stored before the loop
        // stops. It shows as 128 in the expected list.
        end = (flags & kEnd) != 0;
    }
    // No bytes may follow the last item. Each item here takes 4 bytes and five characters of 2
    // bytes with the null, so the walk ends at 4 + 14 + 14 = 32.
    EXPECT_EQ(at, menu.size);
    EXPECT_EQ(items, (std::vector<std::string>{"0 40003 Hide", "128 40004 Exit"}));
}

// Bytes in one row of a bottom-up bitmap of `bits` per row: rows are padded
// to 4 bytes.
std::size_t Stride(std::size_t bits) {
    // Rounds up to whole 32-bit units: a mask row of 48 pixels has 48 bits, (48 + 31) / 32 = 2
    // units, so 8 bytes rather than 6.
    return (bits + 31) / 32 * 4;
}

// Goes from the group's directory to each image it names, and checks that the entry, the bitmap
// header and the byte count agree.
TEST(ProgramResources, IconGroupHasEightImages) {
    Loaded group = Load(MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON);
    // A 6-byte header and eight entries of 14 bytes; the exact size keeps the entry reads below in
    // range.
    ASSERT_EQ(group.size, 6u + 8 * 14);
    EXPECT_EQ(WordAt(group.data), 0);     // reserved
    EXPECT_EQ(WordAt(group.data + 2), 1); // icons, not cursors
    ASSERT_EQ(WordAt(group.data + 4), 8);

    std::set<std::pair<int, int>> images;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* entry = group.data + 6 + 14 * i;
        const int size = entry[0];
        const int bitCount = WordAt(entry + 6);
        SCOPED_TRACE(std::to_string(size) + " px, " + std::to_string(bitCount) + " bits");
        images.insert({size, bitCount});
        EXPECT_EQ(entry[1], size); // square
        EXPECT_EQ(entry[2], 0);    // 256 colours or more
        EXPECT_EQ(WordAt(entry + 4), 1);

        // The entry ends with the id of its image, the link that makes the compiler's own
        // numbering irrelevant.
        Loaded image = Load(MAKEINTRESOURCEW(WordAt(entry + 12)), RT_ICON);
        ASSERT_NE(image.data, nullptr);
        EXPECT_EQ(image.size, DwordAt(entry + 8));
        // An 8-bit image carries 256 colours of 4 bytes; a 32-bit one has no palette.
        const std::size_t palette = bitCount == 8 ? 256 * 4 : 0;
        const std::size_t colourBytes = Stride(size * bitCount) * size;
        const std::size_t maskBytes = Stride(size) * size;
        // Header, palette, colour rows, mask rows. For 16 pixels at 8 bits: 40 + 1024 + 16 * 16 +
        // 4 * 16 = 1384.
        ASSERT_EQ(image.size, 40 + palette + colourBytes + maskBytes);
        EXPECT_EQ(DwordAt(image.data), 40u);
        EXPECT_EQ(DwordAt(image.data + 4), static_cast<DWORD>(size));
        // An icon's header gives double the height, as it covers the colour rows and the mask rows
        // together.
        EXPECT_EQ(DwordAt(image.data + 8), static_cast<DWORD>(2 * size));
        EXPECT_EQ(WordAt(image.data + 12), 1);
        EXPECT_EQ(WordAt(image.data + 14), bitCount);

        // The corners are clear and the bars are not: the top-left pixel is
        // the first of the mask's last row (the rows run bottom-up).
        const std::uint8_t* mask = image.data + 40 + palette + colourBytes;
        // The highest bit of a mask byte is its leftmost pixel, and a set bit lets the background
        // through.
        EXPECT_TRUE(mask[maskBytes - Stride(size)] & 0x80);
        EXPECT_TRUE(std::any_of(mask, mask + maskBytes, [](std::uint8_t b) { return b != 0xFF; }));
        if (bitCount == 32) {
            // Again the last stored row, now of the colours; no palette is added because this
            // depth has none. For 16 pixels the offset is 40 + 1024 - 64 = 1000. Pixels are stored
            // blue, green, red, alpha.
            const std::uint8_t* topLeft = image.data + 40 + colourBytes - Stride(size * 32);
            EXPECT_EQ(topLeft[3], 0); // alpha
        }
    }
    const std::set<std::pair<int, int>> expected = {{16, 8}, {16, 32}, {24, 8}, {24, 32},
                                                    {32, 8}, {32, 32}, {48, 8}, {48, 32}};
    // A set drops repeats, so eight entries can equal these eight pairs only if no pair occurs
    // twice.
    EXPECT_EQ(images, expected);
}

// Failed lookups must tell a missing name from a missing type: the first two cases ask for a type
// the program has, the last for one it lacks.
TEST(ProgramResources, FindsNothingElse) {
    struct Case {
        const char* what;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    };
    const Case cases[] = {
        {"another dialog", MAKEINTRESOURCEW(IDD_EQUALISER + 1), RT_DIALOG,
         kErrorResourceNameNotFound},
        {"the id's name as a string", L"IDD_EQUALISER", RT_DIALOG, kErrorResourceNameNotFound},
        {"a type the program has none of", MAKEINTRESOURCEW(IDD_EQUALISER), RT_BITMAP,
         kErrorResourceTypeNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that an error left by the case before cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

} // namespace
} // namespace handheld::resources
