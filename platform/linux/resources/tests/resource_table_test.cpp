// Finding resources by type and name: ordinals, strings in any case and
// "#id", the choice among languages, the two not-found errors; and the
// resource calls of an executable that carries no resources (this test links
// none).
#include "kernel/process_instance.h"
#include "resources/resource_table.h"
#include "resources/tests/res_file_builder.h"

#include <gtest/gtest.h>

namespace handheld::resources {
namespace {

// Each record's data is one byte that tells it apart.
const std::vector<ResEntry> kRecords = {
    {std::uint16_t{5}, std::uint16_t{103}, 0x0407, {0x11}},
    {std::uint16_t{5}, std::uint16_t{103}, 0x0000, {0x12}},
    {std::uint16_t{5}, std::uint16_t{103}, 0x0409, {0x13}},
    {std::uint16_t{5}, std::uint16_t{104}, 0x0407, {0x21}},
    {std::uint16_t{5}, std::uint16_t{104}, 0x0409, {0x22}},
    {std::uint16_t{5}, std::uint16_t{105}, 0x0407, {0x31}},
    {std::uint16_t{5}, std::uint16_t{105}, 0x040C, {0x32}},
    {std::uint16_t{4}, std::uint16_t{103}, 0x0000, {0x41}},
    {std::wstring(L"CUSTOM"), std::wstring(L"LOGO"), 0x0000, {0x51}},
    {std::wstring(L"CUSTOM"), std::uint16_t{7}, 0x0000, {0x52}},
};

TEST(ResourceLookup, FindsByOrdinalStringAndLanguage) {
    ByteBuilder file = ResFile(kRecords);
    // These records point into `file`, so both live until the end of the test.
    std::vector<ResourceRecord> records;
    std::string error;
    ASSERT_TRUE(ParseResFile(file.Bytes().data(), file.Size(), records, error)) << error;

    struct Case {
        const char* what;
        LPCWSTR name;
        LPCWSTR type;
        int found; // the record's tag, or -1
        // Compared only when nothing is to be found; the 0 in the other rows is not checked.
        DWORD error;
    };
    // RT_DIALOG is 5 and RT_MENU is 4, the type ordinals in kRecords. Dialog 103 is stored as
    // 0x0407, neutral, 0x0409, so a lookup that took the first match would give 0x11 instead of
    // 0x12. Dialog 105 has neither preferred language and falls back to its first record, 0x31.
    // "#10x" is no ordinal and is compared as text, which matches none of the dialogs, as their
    // names are all ordinals.
    const Case cases[] = {
        {"neutral before English (US) and the first", MAKEINTRESOURCEW(103), RT_DIALOG, 0x12, 0},
        {"English (US) before the first", MAKEINTRESOURCEW(104), RT_DIALOG, 0x22, 0},
        {"else the first in the file", MAKEINTRESOURCEW(105), RT_DIALOG, 0x31, 0},
        {"same id, other type", MAKEINTRESOURCEW(103), RT_MENU, 0x41, 0},
        {"strings in upper case", L"LOGO", L"CUSTOM", 0x51, 0},
        {"strings in any case", L"Logo", L"custom", 0x51, 0},
        {"#id for an ordinal name", L"#7", L"Custom", 0x52, 0},
        {"#id for both", L"#103", L"#5", 0x12, 0},
        {"a string is not an ordinal", L"103", RT_DIALOG, -1, kErrorResourceNameNotFound},
        {"#id must be all digits", L"#10x", RT_DIALOG, -1, kErrorResourceNameNotFound},
        {"a prefix is not the name", L"LOG", L"CUSTOM", -1, kErrorResourceNameNotFound},
        {"nor is a longer name", L"LOGOS", L"CUSTOM", -1, kErrorResourceNameNotFound},
        {"no such name", MAKEINTRESOURCEW(999), RT_DIALOG, -1, kErrorResourceNameNotFound},
        {"no such type", MAKEINTRESOURCEW(103), RT_BITMAP, -1, kErrorResourceTypeNotFound},
        {"no such string type", L"LOGO", L"CUSTOMS", -1, kErrorResourceTypeNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so an error left by an earlier row cannot satisfy this one.
        DWORD lookupError = 0;
        const ResourceRecord* record = FindResourceRecord(records, c.name, c.type, lookupError);
        if (c.found < 0) {
            EXPECT_EQ(record, nullptr);
            EXPECT_EQ(lookupError, c.error);
        } else {
            // ASSERT, because the next lines read through the pointer and then the first data
            // byte.
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->size, 1u);
            EXPECT_EQ(record->data[0], c.found);
        }
    }
}

// Runs against the process's own table, so it holds only while this executable does not link the
// program_resources library; the weak symbols are then null and the table stays empty.
TEST(ProgramWithoutResources, FindsNothing) {
    EXPECT_FALSE(ProgramResources().present);

    // Reset before each call whose error is checked, so that a code left by an earlier call cannot
    // pass for the new one.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(103), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), kErrorResourceDataNotFound);
    SetLastError(0);
    // The instance handle must behave like NULL: both mean the program, and the answer is that it
    // has no resources, not that the handle is bad.
    EXPECT_EQ(FindResourceW(kernel::ProcessInstance(), L"ANY", L"TYPE"), nullptr);
    EXPECT_EQ(GetLastError(), kErrorResourceDataNotFound);

    // Stands for some other module. FindResourceW checks the handle before it looks at the table,
    // so ERROR_INVALID_HANDLE is expected although there are no resources either.
    HMODULE other = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x00020000));
    SetLastError(0);
    EXPECT_EQ(FindResourceW(other, MAKEINTRESOURCEW(103), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    int notAResource = 0;
    // A real address that names no record. With an empty table ProgramRecord refuses it before
    // computing any offset, and does not read through it.
    HRSRC bogus = reinterpret_cast<HRSRC>(&notAResource);
    SetLastError(0);
    EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
    // A null HRSRC, which is what a failed FindResourceW returns, is refused in the same way, so a
    // caller that skips the check gets nullptr again.
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    // With no records to walk, the answer is 0, the same as for an address outside all resources.
    EXPECT_EQ(ProgramResourceBytesFrom(&notAResource), 0u);
}

} // namespace
} // namespace handheld::resources
