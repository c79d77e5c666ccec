// The registry as one in-memory tree: what the device's registry file holds.
// A process reads the file into a Tree once and keeps it while the file is
// unchanged (process_registry.h), laying its own changes over it as it makes
// them; a save writes the tree back whole.
//
// A tree is built in the time and memory its file takes, however large: a
// whole device's registry, exported, runs to megabytes. Keys and values are
// records of the tree's own pools rather than allocations of their own,
// their names held as UTF-8 (the file's form), and those names, and data,
// of up to 15 bytes (most names, every dword) held in the record itself.
// Every key is found through one index of the whole tree, by its parent and
// its case-folded name, so that finding a key costs the length of its path
// and making one costs its name; each key links its subkeys, so that a key
// is deleted with all below it in time linear in their number.
//
// The tree keeps every key in order of creation; since a key's parents are
// created before it, a parent always comes before its children, and a file
// read and saved back keeps its order (but for a root's values, which come
// before its subkeys even where a file had them after). Values keep their
// order of creation too. Names keep the case they were first written with
// and compare case-insensitively.
//
// The device's limits hold for every path: a key's name is at most 255
// characters, and a key lies at most 512 levels below its root.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace handheld::registry {

constexpr std::size_t kMaxKeyNameLength = 255; // in the device's 16-bit WCHARs
constexpr std::size_t kMaxKeyDepth = 512;      // names below the root

// A value as callers give and take it.
struct Value {
    std::wstring name; // empty for the key's default value
    DWORD type = REG_NONE;
    // As the device stores it: string types as UTF-16LE with their NULs.
    std::vector<BYTE> data;
};

// Bytes kept in place when there are at most 15 of them, else on the heap.
class SmallBytes {
  public:
    SmallBytes() { raw_[kTag] = 0; }
    ~SmallBytes() { Release(); }
    SmallBytes(const SmallBytes&) = delete;
    SmallBytes& operator=(const SmallBytes&) = delete;

    void Assign(const void* bytes, std::size_t size);
    const char* Data() const;
    std::size_t Size() const;
    std::string_view View() const { return std::string_view(Data(), Size()); }

  private:
    static constexpr std::size_t kTag = 15; // the size in place, or kFar
    static constexpr unsigned char kFar = 0xFF;
    void Release();

    // In place: the bytes, then their count. Far: a pointer to them and
    // their count, kFar last.
    alignas(8) unsigned char raw_[16];
};

class Tree;
struct TreeStore;

// A value as the tree holds it.
class StoredValue {
  public:
    std::wstring Name() const;
    std::string_view Utf8Name() const { return name_.View(); }
    DWORD Type() const { return type_; }
    const BYTE* Data() const { return reinterpret_cast<const BYTE*>(data_.Data()); }
    std::size_t Size() const { return data_.Size(); }
    std::vector<BYTE> Bytes() const { return std::vector<BYTE>(Data(), Data() + Size()); }
    // The key's next value, in order of creation.
    const StoredValue* Next() const { return next_; }

  private:
    friend class Key;
    friend struct TreeStore;

    StoredValue* next_ = nullptr;
    StoredValue* previous_ = nullptr;
    SmallBytes name_;
    SmallBytes data_;
    DWORD type_ = REG_NONE;
};

// Walks a list linked through each element's next_, for range-for.
template <typename T> class Linked {
  public:
    class Iterator {
      public:
        explicit Iterator(const T* at) : at_(at) {}
        const T& operator*() const { return *at_; }
        const T* operator->() const { return at_; }
        Iterator& operator++() {
            at_ = at_->Next();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

      private:
        const T* at_;
    };

    explicit Linked(const T* first) : first_(first) {}
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(nullptr); }
    bool empty() const { return first_ == nullptr; }

  private:
    const T* first_;
};

class Key {
  public:
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool IsRoot() const { return parent_ == nullptr; }
    const Key* Parent() const { return parent_; }
    std::wstring Name() const;
    std::string_view Utf8Name() const { return name_.View(); }
    // The full path from the root, "HKEY_LOCAL_MACHINE\Software\Orvane".
    std::wstring Path() const;
    // The tree's next key, in order of creation.
    const Key* Next() const { return next_; }

    Linked<StoredValue> Values() const { return Linked<StoredValue>(firstValue_); }
    const StoredValue* FindValue(std::wstring_view name) const;
    // Replaces the type and data of a value of that name (keeping the name's
    // first case), or appends a new value.
    void SetValue(std::wstring_view name, DWORD type, const std::vector<BYTE>& data);
    // The same with the name in UTF-8, as a file spells it.
    void SetUtf8Value(std::string_view name, DWORD type, const BYTE* data, std::size_t size);
    // False when there is no such value.
    bool DeleteValue(std::wstring_view name);
    bool DeleteUtf8Value(std::string_view name);

  private:
    friend class Tree;
    friend struct TreeStore;
    using ValueIndex = std::unordered_map<std::string, StoredValue*>; // by folded name

    Key() = default;
    ~Key() = default;
    StoredValue* Find(std::string_view name) const;

    TreeStore* store_ = nullptr;
    Key* parent_ = nullptr;
    // The subkeys, in no order, linked through each other.
    Key* firstSubkey_ = nullptr;
    Key* nextSibling_ = nullptr;
    Key* previousSibling_ = nullptr;
    // Every key of the tree in order of creation.
    Key* next_ = nullptr;
    Key* previous_ = nullptr;
    StoredValue* firstValue_ = nullptr;
    StoredValue* lastValue_ = nullptr;
    // By folded name, once the key holds more than a few values.
    std::unique_ptr<ValueIndex> valueIndex_;
    std::uint32_t valueCount_ = 0;
    SmallBytes name_;
};

class Tree {
  public:
    Tree();
    ~Tree();
    Tree(Tree&& other) noexcept;
    Tree& operator=(Tree&& other) noexcept;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Null when the key does not exist. A root exists always, but has an
    // entry only once it holds values or has been named, itself or as a
    // parent.
    Key* FindKey(std::wstring_view path);
    const Key* FindKey(std::wstring_view path) const;
    bool KeyExists(std::wstring_view path) const;
    // The valid `path` as it is spelled once created: each of its keys that
    // exists as its name was first written, the rest as `path` gives them.
    std::wstring Spelling(std::wstring_view path) const;

    // Creates the key and any missing parents below the root; `created` says
    // whether the key itself is new. The path must be valid: a root's
    // canonical name, then names that KeyPathProblem finds nothing wrong with.
    Key& CreateKey(std::wstring_view path, bool* created = nullptr);
    // The key `name` (UTF-8) directly below `parent`, made when missing
    // (`created` then true); with a null parent, the root of that canonical
    // name. The name must be one that a valid path may hold at that depth.
    Key& CreateUtf8Subkey(Key* parent, std::string_view name, bool* created = nullptr);

    // Removes the key and every key below it; false when it did not exist.
    bool DeleteKey(std::wstring_view path);

    // Every key in order of creation, the roots that have an entry included.
    Linked<Key> Keys() const;

  private:
    std::unique_ptr<TreeStore> store_;
};

// Case-insensitive comparison of names and paths (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters fold; other characters compare
// exactly), the same for every locale.
bool SameName(std::wstring_view a, std::wstring_view b);

// The canonical spelling of a root's name ("hkey_local_machine" gives
// "HKEY_LOCAL_MACHINE"), or empty when the name is not one of the roots.
std::wstring RootName(std::wstring_view name);

// What is wrong with a path whose root is valid ("a key name longer than 255
// characters"), or null when nothing is.
const char* KeyPathProblem(std::wstring_view path);

// Relative path `sub` below the valid path `base`; empty `sub` is the base
// itself. Empty result when `sub` is not a valid relative path (empty names,
// line breaks) or the result is beyond the device's limits.
std::wstring JoinKeyPath(const std::wstring& base, const std::wstring& sub);

bool IsRootPath(std::wstring_view path);

// Value names may be anything but line breaks, which the file cannot hold.
bool ValidValueName(const std::wstring& name);

} // namespace handheld::registry
