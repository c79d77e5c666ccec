#include "registry/reg_tree.h"

#include <algorithm>
#include <iterator>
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

using View = std::wstring_view;

bool HasLineBreak(View text) {
    return text.find_first_of(L"\r\n") != View::npos;
}

// The name as the indexes key it, into `folded`, whose room is reused from
// one name of a path to the next.
void FoldInto(View name, std::wstring& folded) {
    folded.assign(name);
    for (wchar_t& c : folded)
        c = Fold(c);
}

std::wstring Folded(View name) {
    std::wstring folded;
    FoldInto(name, folded);
    return folded;
}

// A key's first few values are found by a scan; an index is made once it
// holds more.
const std::size_t kIndexedFrom = 8;

// The length in the device's 16-bit WCHARs: a character beyond the Basic
// Multilingual Plane takes two.
std::size_t DeviceLength(const wchar_t* begin, const wchar_t* end) {
    std::size_t length = 0;
    for (const wchar_t* c = begin; c != end; ++c)
        length += static_cast<unsigned long>(*c) > 0xFFFF ? 2 : 1;
    return length;
}

// What is wrong with backslash-separated `names`, which lie `depth` levels
// below a root, or null; `depth` is advanced past them.
const char* NamesProblem(View names, std::size_t& depth) {
    if (HasLineBreak(names))
        return "a line break in a key name";
    for (std::size_t begin = 0;;) {
        std::size_t end = names.find(L'\\', begin);
        if (end == View::npos)
            end = names.size();
        if (end == begin)
            return "an empty key name";
        if (DeviceLength(names.data() + begin, names.data() + end) > kMaxKeyNameLength)
            return "a key name longer than 255 characters";
        if (++depth > kMaxKeyDepth)
            return "a key more than 512 levels below its root";
        if (end == names.size())
            return nullptr;
        begin = end + 1;
    }
}

// Calls `visit` with each name of a valid path after its root.
template <typename Visit> void ForEachName(View path, std::size_t slash, Visit visit) {
    while (slash != View::npos) {
        std::size_t next = path.find(L'\\', slash + 1);
        visit(path.substr(slash + 1, next == View::npos ? next : next - slash - 1));
        slash = next;
    }
}

} // namespace

bool SameName(View a, View b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

std::wstring RootName(View name) {
    for (const wchar_t* root : kRoots)
        if (SameName(name, root))
            return root;
    return std::wstring();
}

bool IsRootPath(View path) {
    return path.find(L'\\') == View::npos && RootName(path) == path;
}

const char* KeyPathProblem(View path) {
    std::size_t slash = path.find(L'\\');
    std::size_t depth = 0;
    return slash == View::npos ? nullptr : NamesProblem(path.substr(slash + 1), depth);
}

bool ValidKeyPath(const std::wstring& path) {
    return IsRootPath(path.substr(0, path.find(L'\\'))) && !KeyPathProblem(path);
}

bool ValidValueName(const std::wstring& name) {
    return !HasLineBreak(name);
}

std::wstring JoinKeyPath(const std::wstring& base, const std::wstring& sub) {
    if (sub.empty())
        return base;
    std::size_t depth = static_cast<std::size_t>(std::count(base.begin(), base.end(), L'\\'));
    if (NamesProblem(sub, depth))
        return std::wstring();
    return base + L'\\' + sub;
}

std::wstring Key::Path() const {
    std::size_t length = 0;
    for (const Key* key = this; key; key = key->parent_)
        length += key->name_.size() + 1;
    std::wstring path(length - 1, L'\\');
    for (const Key* key = this; key; key = key->parent_) {
        length -= key->name_.size() + 1;
        path.replace(length, key->name_.size(), key->name_);
    }
    return path;
}

std::list<Value>::iterator Key::Find(const std::wstring& name) {
    if (valueIndex_.empty())
        return std::find_if(values_.begin(), values_.end(),
                            [&](const Value& value) { return SameName(value.name, name); });
    auto found = valueIndex_.find(Folded(name));
    return found == valueIndex_.end() ? values_.end() : found->second;
}

Value* Key::FindValue(const std::wstring& name) {
    auto found = Find(name);
    return found == values_.end() ? nullptr : &*found;
}

const Value* Key::FindValue(const std::wstring& name) const {
    return const_cast<Key*>(this)->FindValue(name);
}

void Key::SetValue(const std::wstring& name, DWORD type, std::vector<BYTE> data) {
    auto found = Find(name);
    if (found == values_.end()) {
        found = values_.insert(values_.end(), Value{name, REG_NONE, {}});
        if (!valueIndex_.empty()) {
            valueIndex_.emplace(Folded(name), found);
        } else if (values_.size() > kIndexedFrom) {
            for (auto value = values_.begin(); value != values_.end(); ++value)
                valueIndex_.emplace(Folded(value->name), value);
        }
    }
    found->type = type;
    found->data = std::move(data);
}

bool Key::DeleteValue(const std::wstring& name) {
    auto found = Find(name);
    if (found == values_.end())
        return false;
    valueIndex_.erase(Folded(found->name));
    values_.erase(found);
    return true;
}

Key* Tree::FindKey(View path) {
    std::size_t slash = path.find(L'\\');
    std::wstring folded;
    FoldInto(path.substr(0, slash), folded);
    auto root = roots_.find(folded);
    if (root == roots_.end())
        return nullptr;
    Key* key = &*root->second;
    ForEachName(path, slash, [&](View name) {
        if (!key)
            return;
        FoldInto(name, folded);
        auto found = key->subkeys_.find(folded);
        key = found == key->subkeys_.end() ? nullptr : &*found->second;
    });
    return key;
}

const Key* Tree::FindKey(View path) const {
    return const_cast<Tree*>(this)->FindKey(path);
}

bool Tree::KeyExists(View path) const {
    return IsRootPath(path) || FindKey(path) != nullptr;
}

std::list<Key>::iterator Tree::Add(Key* parent, View name) {
    keys_.emplace_back(parent, std::wstring(name));
    return std::prev(keys_.end());
}

Key& Tree::CreateKey(View path, bool* created) {
    std::size_t slash = path.find(L'\\');
    View root = path.substr(0, slash);
    std::wstring folded;
    FoldInto(root, folded);
    auto entry = roots_.find(folded);
    if (entry == roots_.end())
        entry = roots_.emplace(folded, Add(nullptr, root)).first;
    Key* key = &*entry->second;
    // A root, being predefined, never counts as created.
    bool made = false;
    ForEachName(path, slash, [&](View name) {
        FoldInto(name, folded);
        auto found = key->subkeys_.find(folded);
        made = found == key->subkeys_.end();
        if (made)
            found = key->subkeys_.emplace(folded, Add(key, name)).first;
        key = &*found->second;
    });
    if (created)
        *created = made;
    return *key;
}

bool Tree::DeleteKey(View path) {
    Key* key = FindKey(path);
    if (!key)
        return false;
    auto& siblings = key->parent_ ? key->parent_->subkeys_ : roots_;
    auto entry = siblings.find(Folded(key->name_));
    // The key and all below it, without recursion: each key's subkeys are
    // taken before the key goes.
    std::vector<std::list<Key>::iterator> doomed = {entry->second};
    siblings.erase(entry);
    while (!doomed.empty()) {
        std::list<Key>::iterator next = doomed.back();
        doomed.pop_back();
        for (auto& subkey : next->subkeys_)
            doomed.push_back(subkey.second);
        keys_.erase(next);
    }
    return true;
}

} // namespace handheld::registry
