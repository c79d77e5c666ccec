// The registry as one in-memory tree: what the device's registry file holds
// between two operations. Every Reg* call loads a Tree from the file and
// looks at it with the process's pending changes laid over it; a save loads
// it again, lays those changes over it and writes it back whole.
//
// Each key holds its own name, its values and its subkeys, indexed by their
// case-folded names, so that finding a key costs the length of its path and
// a file loads in time linear in its size. The tree also keeps every key in
// order of creation; since a key's parents are created before it, a parent
// always comes before its children, and a file read and saved back keeps its
// order (but for a root's values, which come before its subkeys even where
// a file had them after). Values keep their order of creation too. Names keep the case they
// were first written with and compare case-insensitively.
//
// The device's limits hold for every path: a key's name is at most 255
// characters, and a key lies at most 512 levels below its root.
#pragma once

#include <windows.h>

#include <cstddef>
#include <list>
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

    std::list<Value>::iterator Find(const std::wstring& name);

    Key* parent_;
    std::wstring name_;
    std::list<Value> values_;
    // By folded name, once the key holds more than a few values.
    std::unordered_map<std::wstring, std::list<Value>::iterator> valueIndex_;
    std::unordered_map<std::wstring, std::list<Key>::iterator> subkeys_; // by folded name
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

    // Creates the key and any missing parents below the root; `created` says
    // whether the key itself is new. The path must be valid (ValidKeyPath).
    Key& CreateKey(std::wstring_view path, bool* created = nullptr);

    // Removes the key and every key below it; false when it did not exist.
    bool DeleteKey(std::wstring_view path);

    // Every key in order of creation, the roots that have an entry included.
    const std::list<Key>& Keys() const { return keys_; }

  private:
    std::list<Key>::iterator Add(Key* parent, std::wstring_view name);

    std::list<Key> keys_;
    std::unordered_map<std::wstring, std::list<Key>::iterator> roots_; // by folded name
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
