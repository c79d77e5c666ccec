// The registry as one in-memory tree: what the device's registry file holds
// between two operations. Every Reg* call loads a Tree from the file, looks at
// or changes it, and (for a change) saves it back whole.
//
// Keys are kept flat, each under its full path from a root
// ("HKEY_LOCAL_MACHINE\Software\Orvane"), in order of creation; since a key's
// parents are created before it, a parent always comes before its children,
// and a file read and saved back keeps its order. Values keep their order of
// creation too. Names keep the case they were first written with and compare
// case-insensitively.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace handheld::registry {

struct Value {
    std::wstring name; // empty for the key's default value
    DWORD type = REG_NONE;
    // As the device stores it: string types as UTF-16LE with their NULs.
    std::vector<BYTE> data;
};

struct Key {
    std::wstring path;
    std::vector<Value> values;

    Value* FindValue(const std::wstring& name);
    const Value* FindValue(const std::wstring& name) const;
    // Replaces the type and data of a value of that name (keeping the name's
    // first case), or appends a new value.
    void SetValue(const std::wstring& name, DWORD type, std::vector<BYTE> data);
    // False when there is no such value.
    bool DeleteValue(const std::wstring& name);
};

class Tree {
  public:
    // Null when the key does not exist. A root exists always, but has an
    // entry only once it holds values.
    Key* FindKey(const std::wstring& path);
    const Key* FindKey(const std::wstring& path) const;
    bool KeyExists(const std::wstring& path) const;

    // Creates the key and any missing parents below the root; `created` says
    // whether the key itself is new. The path must be valid (ValidKeyPath).
    Key& CreateKey(const std::wstring& path, bool* created = nullptr);

    // Removes the key and every key below it; false when it did not exist.
    bool DeleteKey(const std::wstring& path);

    const std::vector<Key>& Keys() const { return keys_; }

  private:
    std::vector<Key> keys_;
};

// Case-insensitive comparison of names and paths (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters fold; other characters compare
// exactly), the same for every locale.
bool SameName(const std::wstring& a, const std::wstring& b);

// The canonical spelling of a root's name ("hkey_local_machine" gives
// "HKEY_LOCAL_MACHINE"), or empty when the name is not one of the roots.
std::wstring RootName(const std::wstring& name);

// A valid key path is a root's canonical name, optionally followed by
// backslash-separated non-empty names without line breaks.
bool ValidKeyPath(const std::wstring& path);

// Relative path `sub` below `base`; empty `sub` is the base itself. Empty
// result when `sub` is not a valid relative path (empty names, line breaks).
std::wstring JoinKeyPath(const std::wstring& base, const std::wstring& sub);

// The path without its last name ("" for a root).
std::wstring ParentPath(const std::wstring& path);
bool IsRootPath(const std::wstring& path);

// Value names may be anything but line breaks, which the file cannot hold.
bool ValidValueName(const std::wstring& name);

} // namespace handheld::registry
