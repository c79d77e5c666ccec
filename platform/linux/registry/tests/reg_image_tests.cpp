// The registry file's image against the tree it was made of: the same tree
// built back from it, the same answers to the calls' questions, every
// damaged or foreign image refused, and no tree built from records that no
// tree has.
#include "base/text.h"
#include "registry/reg_file.h"
#include "registry/reg_image.h"
#include "registry/registry_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace handheld::registry {
namespace {

// Tests the registry image by making it from a tree and reading it back, with the in-memory tree
// as the measure of what is right. FormatRegImage turns a tree and a stamp into bytes, and
// RegImage::Parse takes those bytes only with an equal stamp. The parsed image is then either
// copied into a new tree or asked questions through a RegistryView. Damage is caught in two
// stages: Parse refuses changed bytes, wrong sizes and another stamp, while CopyTo refuses records
// that make no sense even though the checksum fits them.
ImageStamp AStamp() {
    ImageStamp stamp;
    stamp.device = 2049;
    stamp.inode = 1234567;
    stamp.size = 4096;
    stamp.mtimeSeconds = 1798200000;
    stamp.mtimeNanoseconds = 123456789;
    stamp.ctimeSeconds = 1798200001;
    stamp.ctimeNanoseconds = 987654321;
    return stamp;
}

// Takes ints so that callers can mix characters, numbers and a loop variable in one list; a list
// of BYTE would reject the variable as a narrowing conversion. The cast keeps the low eight bits,
// so entries should lie in 0 to 255.
std::vector<BYTE> Bytes(std::initializer_list<int> bytes) {
    std::vector<BYTE> out;
    for (int byte : bytes)
        out.push_back(static_cast<BYTE>(byte));
    return out;
}

// A tree with what a device's registry holds: roots with and without
// values, names in several scripts and cases, a name beyond the Basic
// Multilingual Plane, values in place and on the heap, a key with more
// values than are found by a scan, and a key made and deleted again.
Tree AStoredTree() {
    Tree tree;
    Key& settings = tree.CreateKey(L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\Equaliser");
    settings.SetValue(L"Enabled", REG_DWORD, Bytes({1, 0, 0, 0}));
    // The value with the empty name, which must stay apart from a missing value. Its data is two
    // letters and a terminating zero in two bytes each, six bytes in all.
    settings.SetValue(L"", REG_SZ, Bytes({'E', 0, 'Q', 0, 0, 0}));
    settings.SetValue(L"Curve", REG_BINARY, std::vector<BYTE>(40, 0xA5));
    settings.SetValue(L"Empty", REG_BINARY, {});
    tree.CreateKey(L"HKEY_CURRENT_USER").SetValue(L"Top", REG_DWORD, Bytes({7, 0, 0, 0}));
    Key& greek = tree.CreateKey(L"HKEY_CURRENT_USER\\Ελληνικά\\Σύνολο");
    greek.SetValue(L"Όνομα", REG_DWORD, Bytes({2, 0, 0, 0}));
    tree.CreateKey(L"HKEY_LOCAL_MACHINE\\Software\\\U0001F3B5 Music");
    Key& many = tree.CreateKey(L"HKEY_LOCAL_MACHINE\\Software\\Many");
    for (int n = 0; n < 20; ++n)
        many.SetValue(L"Value" + std::to_wstring(n), REG_DWORD, Bytes({n, 0, 0, 0}));
    tree.CreateKey(L"HKEY_LOCAL_MACHINE\\Software\\Gone\\Below");
    // Takes the key Below with it but leaves Software, so neither deleted key may turn up in an
    // image or a copy.
    tree.DeleteKey(L"HKEY_LOCAL_MACHINE\\Software\\Gone");
    return tree;
}

// A refusal is recorded with its reason but does not stop the test, because a gtest ASSERT cannot
// be used in a function that returns a value. Callers must therefore check the result before they
// use it.
std::optional<RegImage> Parsed(const std::string& bytes) {
    std::string why;
    std::optional<RegImage> image = RegImage::Parse(bytes, AStamp(), why);
    EXPECT_TRUE(image) << why;
    return image;
}

TEST(RegImage, BuildsBackTheTreeItWasMadeOf) {
    Tree tree = AStoredTree();
    std::optional<RegImage> image = Parsed(FormatRegImage(tree, AStamp()));
    ASSERT_TRUE(image);
    Tree copy;
    std::string why;
    ASSERT_TRUE(image->CopyTo(copy, why)) << why;
    // Comparing the registry file text of both trees covers keys, values and their order in one
    // step, and a failure shows readable text.
    EXPECT_EQ(FormatRegFile(copy), FormatRegFile(tree));

    // A tree without keys must still give an image that parses and copies, not one refused for
    // being empty.
    std::optional<RegImage> empty = Parsed(FormatRegImage(Tree(), AStamp()));
    ASSERT_TRUE(empty);
    Tree none;
    ASSERT_TRUE(empty->CopyTo(none, why)) << why;
    EXPECT_TRUE(none.Keys().empty());
}

TEST(RegImage, AnswersAsTheTreeDoes) {
    Tree tree = AStoredTree();
    std::optional<RegImage> image = Parsed(FormatRegImage(tree, AStamp()));
    ASSERT_TRUE(image);
    // The same view class sits over both sources, so any difference in an answer comes from the
    // source and not from the way it was asked.
    RegistryView fromTree(tree), fromImage(*image);
    const struct {
        const wchar_t* path;
        const wchar_t* value;
    } questions[] = {
        {L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\Equaliser", L"Enabled"},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\orvane\\EQUALISER", L"enabled"},
        {L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\Equaliser", L""},
        {L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\Equaliser", L"Curve"},
        {L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\Equaliser", L"Empty"},
        {L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\Equaliser", L"Missing"},
        {L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\Equaliser\\New\\Deeper", L"Enabled"},
        {L"HKEY_CURRENT_USER", L"TOP"},
        {L"HKEY_CURRENT_USER\\ΕΛΛΗΝΙΚΆ\\σύνολο", L"ΌΝΟΜΑ"},
        {L"HKEY_LOCAL_MACHINE\\Software\\\U0001F3B5 MUSIC", L""},
        {L"HKEY_LOCAL_MACHINE\\Software\\Many", L"value19"},
        {L"HKEY_LOCAL_MACHINE\\Software\\Gone", L""},
        {L"HKEY_USERS", L""},
        {L"HKEY_USERS\\Anyone", L""},
        {L"HKEY_CLASSES_ROOT\\Software\\Orvane", L""},
    };
    for (const auto& question : questions) {
        SCOPED_TRACE(::testing::Message() << "key " << WideToUtf8(question.path) << ", value "
                                          << WideToUtf8(question.value));
        EXPECT_EQ(fromImage.KeyExists(question.path), fromTree.KeyExists(question.path));
        EXPECT_EQ(fromImage.Spelling(question.path), fromTree.Spelling(question.path));
        std::optional<ValueBytes> a = fromTree.FindValue(question.path, question.value);
        std::optional<ValueBytes> b = fromImage.FindValue(question.path, question.value);
        // Has to stop the test on a mismatch, since the lines below read b whenever a holds a
        // value.
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            EXPECT_EQ(b->type, a->type);
            // Both results are a pointer and a size into different storage, so the bytes are
            // copied out and compared by content. For the value Empty both ranges have length
            // zero.
            EXPECT_EQ(std::vector<BYTE>(b->data, b->data + b->size),
                      std::vector<BYTE>(a->data, a->data + a->size));
        }
    }
    // Checked against a fixed text, because two equal answers could both be wrong. Names that
    // exist come back in their stored case, SOFTWARE\orvane as Software\Orvane, and the missing
    // name New stays as it was asked for.
    EXPECT_EQ(fromImage.Spelling(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\orvane\\New"),
              L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\New");
}

TEST(RegImage, RefusesAnyByteChangedAndAnImageOfAnotherFile) {
    std::string image = FormatRegImage(AStoredTree(), AStamp());
    std::string why;
    for (std::size_t at = 0; at < image.size(); ++at) {
        std::string damaged = image;
        // Flipping one bit guarantees that the byte differs from what it was, whatever its value,
        // so no round tests an undamaged image.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        ASSERT_FALSE(RegImage::Parse(damaged, AStamp(), why)) << "byte " << at;
    }
    // One byte too few and, next, one too many: the length has to fit exactly. The 40 bytes tried
    // after that end before the key records, which start at byte 96.
    EXPECT_FALSE(RegImage::Parse(image.substr(0, image.size() - 1), AStamp(), why));
    EXPECT_FALSE(RegImage::Parse(image + '\0', AStamp(), why));
    EXPECT_FALSE(RegImage::Parse(image.substr(0, 40), AStamp(), why));
    EXPECT_FALSE(RegImage::Parse("", AStamp(), why));

    ImageStamp other = AStamp();
    other.ctimeNanoseconds += 1; // the file changed, even with its size and mtime kept
    EXPECT_FALSE(RegImage::Parse(image, other, why));
    // The reason shows that the stamp was what failed, as the bytes themselves are whole here.
    EXPECT_EQ(why, "of another file");
}

// An image sealed again after a change, as a program that knew the checksum
// could make one: lookups that meet its records stay within it and end,
// and no tree is built from it.
TEST(RegImage, BuildsNoTreeFromRecordsThatNoTreeHasEvenWhenSealed) {
    // Two keys, the root and "A" below it, and one value.
    Tree tree;
    tree.CreateKey(L"HKEY_LOCAL_MACHINE\\A").SetValue(L"V", REG_DWORD, Bytes({1, 0, 0, 0}));
    const std::string image = FormatRegImage(tree, AStamp());
    // Key and value records take 20 bytes each after a header of 96. With two keys and one value,
    // the second key starts at 116, the value at 136 and the index slots at 156. These offsets
    // must follow any change of the format or of the tree above.
    const std::size_t keys = 96, secondKey = keys + 20, values = keys + 40, slots = values + 20;
    const struct {
        const char* what;
        // Each pair is a byte offset in the image and the 32-bit number written there. A case may
        // need several, as the last one does to take all four slots.
        std::vector<std::pair<std::size_t, std::uint32_t>> numbers; // where, what
        const char* why;
    } damage[] = {
        {"a key its own parent", {{secondKey, 1}}, "a key before its parent"},
        {"a key below a key yet to come", {{keys, 1}}, "a key before its parent"},
        {"a name beyond the bytes", {{secondKey + 8, 1000}}, "a key beyond the image"},
        {"values beyond the table", {{secondKey + 16, 2}}, "a key beyond the image"},
        {"an empty name", {{secondKey + 8, 0}}, "a key name that no key may have"},
        {"a key that is no root at the top", {{secondKey, 0xFFFFFFFFu}}, "a root that is not one"},
        {"a value's data beyond the bytes", {{values + 16, 5000}}, "a value beyond the image"},
        {"an index entry beyond the keys", {{slots, 3}}, "an index entry beyond the keys"},
        {"every slot taken, so that a search for a missing key could go round for ever",
         {{slots, 1}, {slots + 4, 1}, {slots + 8, 1}, {slots + 12, 1}},
         "an index without an empty slot"},
    };
    for (const auto& each : damage) {
        SCOPED_TRACE(each.what);
        std::string bytes = image;
        for (auto [at, number] : each.numbers)
            std::memcpy(&bytes[at], &number, sizeof number);
        // Renews the checksum over the damaged bytes. Without it Parse would refuse each case, and
        // the checks on the records would never be reached.
        SealRegImage(bytes);
        std::optional<RegImage> damaged = Parsed(bytes);
        ASSERT_TRUE(damaged);
        RegistryView view(*damaged);
        for (const wchar_t* path : {L"HKEY_LOCAL_MACHINE\\A", L"HKEY_LOCAL_MACHINE\\B\\C"}) {
            // The answers are of no interest, only that each call returns. The path ending in B\C
            // names no key, so its search depends on the index letting it stop.
            view.KeyExists(path);
            view.Spelling(path);
            view.FindValue(path, L"V");
        }
        Tree copy;
        std::string why;
        EXPECT_FALSE(damaged->CopyTo(copy, why));
        EXPECT_EQ(why, each.why);
        // A refused copy leaves the target tree empty, not filled up to the bad record.
        EXPECT_TRUE(copy.Keys().empty());
    }

    std::string miscounted = image;
    std::uint32_t keyCount = 3;
    // Byte 80 holds the number of keys. Raised from 2 to 3 it calls for another 20-byte record
    // that the image has no room for, so here Parse refuses, and not CopyTo.
    std::memcpy(&miscounted[80], &keyCount, sizeof keyCount);
    SealRegImage(miscounted);
    std::string why;
    EXPECT_FALSE(RegImage::Parse(miscounted, AStamp(), why));
    EXPECT_EQ(why, "of a size its counts do not make");
}

} // namespace
} // namespace handheld::registry
