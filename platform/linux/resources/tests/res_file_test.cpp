// Reading a .res file: records in file order with their ids, languages and
// data, the 4-byte alignment of headers and data, and the files refused.
#include "resources/res_file.h"
#include "resources/tests/res_file_builder.h"

#include <gtest/gtest.h>

namespace handheld::resources {
namespace {

std::string Describe(const ResourceId& id) {
    // Quotes keep a string name apart from an ordinal: the string "#5" would not compare equal to
    // the ordinal 5.
    return id.isOrdinal ? "#" + std::to_string(id.ordinal) : "\"" + WideToUtf8(id.name) + "\"";
}

TEST(ResFile, ListsRecordsInFileOrderWithAlignedData) {
    // An odd type name pads the header; odd data sizes pad the next record.
    ByteBuilder file = ResFile({
        {std::uint16_t{5}, std::uint16_t{103}, 0x0409, {1, 2, 3}},
        {std::wstring(L"CUSTOM"), std::wstring(L"LOGO7"), 0x0000, {4, 5, 6, 7, 8}},
        {std::uint16_t{4}, std::uint16_t{102}, 0x0000, {}},
    });
    // The parsed records point into the bytes of `file`, which must stay alive and unchanged while
    // they are read. The three resources start at offsets 32, 68 and 128: the first ends at 67 and
    // the second at 125 before padding.
    std::vector<ResourceRecord> records;
    std::string error;
    ASSERT_TRUE(ParseResFile(file.Bytes().data(), file.Size(), records, error)) << error;

    struct Expected {
        std::string type, name;
        WORD language;
        std::vector<std::uint8_t> data;
    };
    const Expected expected[] = {
        {"#5", "#103", 0x0409, {1, 2, 3}},
        {"\"CUSTOM\"", "\"LOGO7\"", 0x0000, {4, 5, 6, 7, 8}},
        {"#4", "#102", 0x0000, {}},
    };
    // Stops the test on a mismatch, since the loop indexes `expected` by the number of records
    // found.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const ResourceRecord& record = records[i];
        EXPECT_EQ(Describe(record.type), expected[i].type);
        EXPECT_EQ(Describe(record.name), expected[i].name);
        EXPECT_EQ(record.language, expected[i].language);
        // AppendResRecord writes this same value into each header.
        EXPECT_EQ(record.memoryFlags, 0x1030);
        EXPECT_EQ(std::vector<std::uint8_t>(record.data, record.data + record.size),
                  expected[i].data);
        // Holds for the resource without data as well: its pointer must still lead into the
        // buffer, here to its very end at offset 160.
        EXPECT_EQ((record.data - file.Bytes().data()) % 4, 0);
    }
}

TEST(ResFile, TakesALastRecordWithoutItsPadding) {
    ByteBuilder file = ResFile({{std::uint16_t{10}, std::uint16_t{1}, 0, {9, 9, 9}}});
    // Three data bytes are followed by one byte of padding, so dropping the last byte removes just
    // that and leaves the data whole.
    std::vector<std::uint8_t> bytes(file.Bytes().begin(), file.Bytes().end() - 1);
    std::vector<ResourceRecord> records;
    std::string error;
    ASSERT_TRUE(ParseResFile(bytes.data(), bytes.size(), records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size, 3u);
}

TEST(ResFile, RefusesWhatIsNotAWholeResFile) {
    // The named record has a 40-byte header: 8 for the sizes, 12 for "NAMED", 4 for the ordinal
    // and 16 for the tail. With 4 bytes of data the file is 76 bytes long, and the cuts below are
    // chosen from these offsets.
    const ByteBuilder good = ResFile({{std::wstring(L"NAMED"), std::uint16_t{1}, 0, {1, 2, 3, 4}}});
    const std::size_t second = 32; // where the second record starts
    auto cut = [&](std::size_t size) {
        return std::vector<std::uint8_t>(good.Bytes().begin(), good.Bytes().begin() + size);
    };
    // Patches a copy, so each case starts from the intact file. The lambda returns the vector by
    // value; a reference into `copy` would dangle.
    auto withDword = [&](std::size_t offset, std::uint32_t value) {
        ByteBuilder copy = good;
        return copy.PatchDword(offset, value).Bytes();
    };
    // Built without ResFile, so the marker record is missing and a dialog comes first.
    ByteBuilder notEmptyFirst;
    AppendResRecord(notEmptyFirst, {std::uint16_t{5}, std::uint16_t{103}, 0, {}});

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // Messages count the empty first record as record 1, so the named resource is record 2. The
    // six bytes of the 16-bit case cannot even hold the two sizes. A header size of 20 is less
    // than the 40 its fields take, and a data size of 5 asks for one byte more than the file has.
    const Case cases[] = {
        {"no bytes", {}, "not a 32-bit resource file"},
        {"first record is a resource", notEmptyFirst.Bytes(), "not a 32-bit resource file"},
        {"16-bit resource file", {0xFF, 0x05, 0x00, 0xFF, 0x67, 0x00}, "record 1"},
        {"ends in the sizes", cut(second + 6), "record 2: header runs past the end"},
        {"ends in the type name", cut(second + 12), "record 2: type or name runs past the end"},
        {"ends in the header's tail", cut(second + 30), "record 2: header runs past the end"},
        {"ends in the data", cut(good.Size() - 2), "record 2: data runs past the end"},
        {"header size short of its fields", withDword(second + 4, 20), "record 2: header size 20"},
        {"header size past the end", withDword(second + 4, 4096), "record 2: data runs past"},
        {"data size past the end", withDword(second, 5), "record 2: data runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ResourceRecord> records;
        std::string error;
        EXPECT_FALSE(ParseResFile(c.bytes.data(), c.bytes.size(), records, error));
        // Looks for part of the message only, so a reason may leave out its tail.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
} // namespace handheld::resources
