// The registry as one in-memory tree: what the device's registry file holds.
// A process reads the file into a Tree once and keeps it while the file is
// unchanged (process_registry.h), laying its own changes over it as it makes
// them; a save writes the tree back whole.
//
// Every key is found through one index of the whole tree, by its parent and
// its case-folded name, so that finding a key costs the length of its path,
// making one costs its name, and a file loads in time linear in its size
// with no map of its own in each key. Each key links its subkeys, so that a
// key is deleted with all below it in time linear in their number. The tree
// also keeps every key in order of creation; since a key's parents are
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
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace handheld::registry {

constexpr std::size_t kMaxKeyNameLength = 255; // in the device's 16-bit WCHARs
constexpr std::size_t kMaxKeyDepth = 512;      // names below the root

struct Value {
    std::wstring name; // empty for the key's default value
    DWORD type = REG_NONE;
    // As the device stores it: string types as UTF-16LE with their NULs.
    std::vector<BYTE> data;
};

class Key {
  public:
    // Made only by the Tree: `parent` is null for a root.
    Key(Key* parent, std::wstring name) : parent_(parent), name_(std::move(name)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool IsRoot() const { return parent_ == nullptr; }
    const Key* Parent() const { return parent_; }
    const std::wstring& Name() const { return name_; }
    // The full path from the root, "HKEY_LOCAL_MACHINE\Software\Orvane".
    std::wstring Path() const;

    const std::list<Value>& Values() const { return values_; }
    Value* FindValue(const std::wstring& name);
    const Value* FindValue(const std::wstring& name) const;
    // Replaces the type and data of a value of that name (keeping the name's
    // first case), or appends a new value.
    void SetValue(const std::wstring& name, DWORD type, std::vector<BYTE> data);
    // False when there is no such value.
    bool DeleteValue(const std::wstring& name);

  private:
    friend class Tree;
    using ValueIndex = std::unordered_map<std::wstring, std::list<Value>::iterator>;

    std::list<Value>::iterator Find(const std::wstring& name);

    Key* parent_;
    std::wstring name_;
    std::size_t hash_ = 0; // of the parent and the folded name, as the tree's index has it
    std::list<Key>::iterator self_;
    // The subkeys, in no order, linked through each other.
    Key* firstSubkey_ = nullptr;
    Key* nextSibling_ = nullptr;
    Key* previousSibling_ = nullptr;
    std::list<Value> values_;
    // By folded name, once the key holds more than a few values.
    std::unique_ptr<ValueIndex> valueIndex_;
};

class Tree {
  public:
    Tree() = default;
    Tree(Tree&&) = default;
    Tree& operator=(Tree&&) = default;

    // Null when the key does not exist. A root exists always, but has an
    // entry only once it holds values or has been named, itself or as a
    // parent.
    Key* FindKey(std::wstring_view path);
    const Key* FindKey(std::wstring_view path) const;
    bool KeyExists(std::wstring_view path) const;
    // The key `name` directly below `parent`, or null; with a null parent,
    // the root of that name.
    const Key* FindSubkey(const Key* parent, std::wstring_view name) const;

    // Creates the key and any missing parents below the root; `created` says
    // whether the key itself is new. The path must be valid (ValidKeyPath).
    Key& CreateKey(std::wstring_view path, bool* created = nullptr);
    // The key `name` directly below `parent`, made when missing (`created`
    // then true); with a null parent, the root of that canonical name. The
    // name must be one that a valid path may hold at that depth.
    Key& CreateSubkey(Key* parent, std::wstring_view name, bool* created = nullptr);

    // Removes the key and every key below it; false when it did not exist.
    bool DeleteKey(std::wstring_view path);

    // Every key in order of creation, the roots that have an entry included.
    const std::list<Key>& Keys() const { return keys_; }

  private:
    Key* Find(const Key* parent, std::wstring_view name, std::size_t hash) const;
    void Index(Key* key);
    void Unindex(const Key* key);

    std::list<Key> keys_;
    // Every key, open-addressed by its hash_ (linear probing), at most half
    // full; its size is a power of two, or zero while the tree is empty.
    // Each slot holds the hash too, so that a search reads no key but the
    // one it finds.
    struct Slot {
        std::size_t hash;
        Key* key;
    };
    std::vector<Slot> index_;
    std::size_t indexed_ = 0;
};

// Case-insensitive comparison of names and paths (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters fold; other characters compare
// exactly), the same for every locale.
bool SameName(std::wstring_view a, std::wstring_view b);

// The canonical spelling of a root's name ("hkey_local_machine" gives
// "HKEY_LOCAL_MACHINE"), or empty when the name is not one of the roots.
std::wstring RootName(std::wstring_view name);

// A valid key path is a root's canonical name, optionally followed by
// backslash-separated non-empty names without line breaks, within the
// device's limits.
bool ValidKeyPath(const std::wstring& path);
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
