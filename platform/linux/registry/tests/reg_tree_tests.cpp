// The tree against a plain model: keys made, found and deleted through its
// one index however many there are and in whatever order they go, the order
// of creation kept, and values of every size held as given.
#include "registry/reg_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace handheld::registry {
namespace {

// The paths of a tree as it lists them, in order.
std::vector<std::wstring> Listed(const Tree& tree) {
    std::vector<std::wstring> paths;
    for (const Key& key : tree.Keys())
        paths.push_back(key.Path());
    return paths;
}

TEST(RegTree, KeysMadeAndDeletedInAnyOrderAreFoundAsAModelHasThem) {
    Tree tree;
    // What the tree should hold, in order of creation: each path with
    // whether it is still there.
    std::vector<std::wstring> made;
    std::map<std::wstring, bool> there;
    auto create = [&](const std::wstring& path) {
        tree.CreateKey(path);
        for (std::size_t slash = 0; slash != std::wstring::npos;) {
            slash = path.find(L'\\', slash + 1);
            std::wstring prefix = path.substr(0, slash);
            if (!there[prefix]) {
                there[prefix] = true;
                made.push_back(prefix);
            }
        }
    };
    auto remove = [&](const std::wstring& path) {
        EXPECT_EQ(tree.DeleteKey(path), there[path]) << path;
        for (auto& [each, present] : there)
            if (each == path || each.rfind(path + L"\\", 0) == 0)
                present = false;
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::wstring> expected;
        for (const std::wstring& path : made)
            if (there[path])
                expected.push_back(path);
        EXPECT_EQ(Listed(tree), expected);
        for (const auto& [path, present] : there)
            EXPECT_EQ(tree.FindKey(path) != nullptr, present) << path;
    };

    std::mt19937 random(20240620);
    std::vector<std::wstring> leaves;
    for (int n = 0; n < 3000; ++n) {
        std::wstring path = L"HKEY_LOCAL_MACHINE\\K" + std::to_wstring(random() % 400) + L"\\S" +
                            std::to_wstring(random() % 20);
        create(path);
        leaves.push_back(path);
    }
    check("made");
    // Keys in the index's runs go in scattered order: every sibling after a
    // deleted one must still be found.
    for (int n = 0; n < 1500; ++n)
        remove(leaves[random() % leaves.size()]);
    for (int n = 0; n < 150; ++n)
        remove(L"HKEY_LOCAL_MACHINE\\K" + std::to_wstring(random() % 400));
    check("deleted");
    // Made again, a key comes after every key there.
    for (int n = 0; n < 500; ++n) {
        const std::wstring& path = leaves[random() % leaves.size()];
        if (!there[path]) {
            made.erase(std::remove(made.begin(), made.end(), path), made.end());
            std::wstring parent = path.substr(0, path.rfind(L'\\'));
            if (!there[parent])
                made.erase(std::remove(made.begin(), made.end(), parent), made.end());
        }
        create(path);
    }
    check("made again");
    // Found whatever the case of the names asked for.
    for (const auto& [path, present] : there) {
        std::wstring other = path;
        for (wchar_t& c : other)
            c = c >= L'A' && c <= L'Z'   ? c - L'A' + L'a'
                : c >= L'a' && c <= L'z' ? c - L'a' + L'A'
                                         : c;
        EXPECT_EQ(tree.FindKey(other), tree.FindKey(path)) << other;
    }
}

TEST(RegTree, ValuesOfEverySizeAreHeldAsGivenWhateverTheyReplace) {
    Tree tree;
    Key& key = tree.CreateKey(L"HKEY_LOCAL_MACHINE\\Software");
    std::vector<std::vector<BYTE>> data;
    for (std::size_t size = 0; size <= 40; ++size) {
        std::vector<BYTE> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<BYTE>(size * 7 + i);
        data.push_back(bytes);
    }
    // Each value set at one size, then at another, up and down, its name in
    // another case the second time.
    for (std::size_t n = 0; n < data.size(); ++n)
        key.SetValue(L"v" + std::to_wstring(n), REG_BINARY, data[n]);
    for (std::size_t n = 0; n < data.size(); ++n)
        key.SetValue(L"V" + std::to_wstring(n), REG_BINARY, data[data.size() - 1 - n]);
    std::size_t n = 0;
    for (const StoredValue& value : key.Values()) {
        EXPECT_EQ(value.Name(), L"v" + std::to_wstring(n)); // the first case kept
        EXPECT_EQ(value.Bytes(), data[data.size() - 1 - n]) << n;
        ++n;
    }
    EXPECT_EQ(n, data.size());
    // A value set from its own bytes.
    const StoredValue* first = key.FindValue(L"v0");
    key.SetValue(L"v0", REG_BINARY, first->Bytes());
    EXPECT_EQ(key.FindValue(L"V0")->Bytes(), data.back());
    EXPECT_TRUE(key.DeleteValue(L"V20"));
    EXPECT_EQ(key.FindValue(L"v20"), nullptr);
    EXPECT_FALSE(key.DeleteValue(L"v20"));
}

} // namespace
} // namespace handheld::registry
