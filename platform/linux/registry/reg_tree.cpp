#include "registry/reg_tree.h"

#include <algorithm>
#include <utility>

namespace handheld::registry {

namespace {

const wchar_t* const kRoots[] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE",
                                 L"HKEY_USERS"};

// Upper case of the letters that have a simple one-to-one mapping in the
// blocks that key and value names realistically use.
wchar_t Fold(wchar_t c) {
    if (c >= L'a' && c <= L'z')
        return c - 0x20;
    if (c < 0x80)
        return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs upper/lower as even/odd, except in the
        // stretches 0x139..0x148 and 0x179..0x17E where the pairs are odd/even.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        bool isLower = oddUpper ? (c % 2 == 0) : (c % 2 == 1);
        return isLower ? c - 1 : c;
    }
    return c;
}

bool HasLineBreak(const std::wstring& text) {
    return text.find_first_of(L"\r\n") != std::wstring::npos;
}

// True when `path` lies strictly below `ancestor`.
bool IsBelow(const std::wstring& path, const std::wstring& ancestor) {
    return path.size() > ancestor.size() && path[ancestor.size()] == L'\\' &&
           SameName(path.substr(0, ancestor.size()), ancestor);
}

} // namespace

bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

std::wstring RootName(const std::wstring& name) {
    for (const wchar_t* root : kRoots)
        if (SameName(name, root))
            return root;
    return std::wstring();
}

bool IsRootPath(const std::wstring& path) {
    return path.find(L'\\') == std::wstring::npos && RootName(path) == path;
}

bool ValidKeyPath(const std::wstring& path) {
    size_t slash = path.find(L'\\');
    if (!IsRootPath(path.substr(0, slash)))
        return false;
    if (slash == std::wstring::npos)
        return true;
    return !JoinKeyPath(L"", path.substr(slash + 1)).empty();
}

bool ValidValueName(const std::wstring& name) {
    return !HasLineBreak(name);
}

std::wstring JoinKeyPath(const std::wstring& base, const std::wstring& sub) {
    if (sub.empty())
        return base;
    if (HasLineBreak(sub) || sub.front() == L'\\' || sub.back() == L'\\' ||
        sub.find(L"\\\\") != std::wstring::npos)
        return std::wstring();
    return base.empty() ? sub : base + L'\\' + sub;
}

std::wstring ParentPath(const std::wstring& path) {
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

Value* Key::FindValue(const std::wstring& name) {
    for (Value& value : values)
        if (SameName(value.name, name))
            return &value;
    return nullptr;
}

const Value* Key::FindValue(const std::wstring& name) const {
    return const_cast<Key*>(this)->FindValue(name);
}

void Key::SetValue(const std::wstring& name, DWORD type, std::vector<BYTE> data) {
    Value* value = FindValue(name);
    if (!value) {
        values.push_back(Value{name, REG_NONE, {}});
        value = &values.back();
    }
    value->type = type;
    value->data = std::move(data);
}

bool Key::DeleteValue(const std::wstring& name) {
    auto found = std::find_if(values.begin(), values.end(),
                              [&](const Value& value) { return SameName(value.name, name); });
    if (found == values.end())
        return false;
    values.erase(found);
    return true;
}

Key* Tree::FindKey(const std::wstring& path) {
    for (Key& key : keys_)
        if (SameName(key.path, path))
            return &key;
    return nullptr;
}

const Key* Tree::FindKey(const std::wstring& path) const {
    return const_cast<Tree*>(this)->FindKey(path);
}

bool Tree::KeyExists(const std::wstring& path) const {
    return IsRootPath(path) || FindKey(path) != nullptr;
}

Key& Tree::CreateKey(const std::wstring& path, bool* created) {
    if (Key* existing = FindKey(path)) {
        if (created)
            *created = false;
        return *existing;
    }
    // A root has no entry until it needs one; being predefined, it never
    // counts as created.
    bool root = IsRootPath(path);
    if (!root) {
        std::wstring parent = ParentPath(path);
        if (!IsRootPath(parent))
            CreateKey(parent);
    }
    if (created)
        *created = !root;
    keys_.push_back(Key{path, {}});
    return keys_.back();
}

bool Tree::DeleteKey(const std::wstring& path) {
    size_t before = keys_.size();
    keys_.erase(std::remove_if(keys_.begin(), keys_.end(),
                               [&](const Key& key) {
                                   return SameName(key.path, path) || IsBelow(key.path, path);
                               }),
                keys_.end());
    return keys_.size() != before;
}

} // namespace handheld::registry
