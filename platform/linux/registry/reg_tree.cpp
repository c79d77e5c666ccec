#include "registry/reg_tree.h"

#include <algorithm>
#include <cstdint>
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

// The name as a key's index of its values keys it.
std::wstring Folded(View name) {
    std::wstring folded(name);
    for (wchar_t& c : folded)
        c = Fold(c);
    return folded;
}

// Where the tree's index looks for the key `name` below `parent`: FNV-1a
// over the folded name, begun from the parent.
std::size_t NameHash(const Key* parent, View name) {
    std::uint64_t hash = 14695981039346656037ull ^
                         static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent)) *
                             0x9E3779B97F4A7C15ull;
    for (wchar_t c : name) {
        hash ^= static_cast<std::uint32_t>(Fold(c));
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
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
    if (!valueIndex_)
        return std::find_if(values_.begin(), values_.end(),
                            [&](const Value& value) { return SameName(value.name, name); });
    auto found = valueIndex_->find(Folded(name));
    return found == valueIndex_->end() ? values_.end() : found->second;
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
        if (valueIndex_) {
            valueIndex_->emplace(Folded(name), found);
        } else if (values_.size() > kIndexedFrom) {
            valueIndex_ = std::make_unique<ValueIndex>();
            for (auto value = values_.begin(); value != values_.end(); ++value)
                valueIndex_->emplace(Folded(value->name), value);
        }
    }
    found->type = type;
    found->data = std::move(data);
}

bool Key::DeleteValue(const std::wstring& name) {
    auto found = Find(name);
    if (found == values_.end())
        return false;
    if (valueIndex_)
        valueIndex_->erase(Folded(found->name));
    values_.erase(found);
    return true;
}

Key* Tree::Find(const Key* parent, View name, std::size_t hash) const {
    if (index_.empty())
        return nullptr;
    std::size_t mask = index_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& at = index_[slot];
        if (!at.key)
            return nullptr;
        if (at.hash == hash && at.key->parent_ == parent && SameName(at.key->name_, name))
            return at.key;
    }
}

void Tree::Index(Key* key) {
    if ((indexed_ + 1) * 2 > index_.size()) {
        std::vector<Slot> old(std::max<std::size_t>(16, index_.size() * 2), Slot{0, nullptr});
        old.swap(index_);
        std::size_t mask = index_.size() - 1;
        for (const Slot& moved : old) {
            if (!moved.key)
                continue;
            std::size_t slot = moved.hash & mask;
            while (index_[slot].key)
                slot = (slot + 1) & mask;
            index_[slot] = moved;
        }
    }
    std::size_t mask = index_.size() - 1;
    std::size_t slot = key->hash_ & mask;
    while (index_[slot].key)
        slot = (slot + 1) & mask;
    index_[slot] = Slot{key->hash_, key};
    ++indexed_;
}

void Tree::Unindex(const Key* key) {
    std::size_t mask = index_.size() - 1;
    std::size_t hole = key->hash_ & mask;
    while (index_[hole].key != key)
        hole = (hole + 1) & mask;
    // Each key after the hole in its run moves back into it unless that
    // would put it before the slot its hash names.
    for (std::size_t next = (hole + 1) & mask; index_[next].key; next = (next + 1) & mask) {
        std::size_t home = index_[next].hash & mask;
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            index_[hole] = index_[next];
            hole = next;
        }
    }
    index_[hole] = Slot{0, nullptr};
    --indexed_;
}

Key* Tree::FindKey(View path) {
    std::size_t slash = path.find(L'\\');
    View root = path.substr(0, slash);
    Key* key = Find(nullptr, root, NameHash(nullptr, root));
    ForEachName(path, slash, [&](View name) {
        if (key)
            key = Find(key, name, NameHash(key, name));
    });
    return key;
}

const Key* Tree::FindKey(View path) const {
    return const_cast<Tree*>(this)->FindKey(path);
}

const Key* Tree::FindSubkey(const Key* parent, View name) const {
    return Find(parent, name, NameHash(parent, name));
}

bool Tree::KeyExists(View path) const {
    return IsRootPath(path) || FindKey(path) != nullptr;
}

Key& Tree::CreateSubkey(Key* parent, View name, bool* created) {
    std::size_t hash = NameHash(parent, name);
    Key* key = Find(parent, name, hash);
    if (created)
        *created = key == nullptr;
    if (key)
        return *key;
    key = &keys_.emplace_back(parent, std::wstring(name));
    key->self_ = std::prev(keys_.end());
    key->hash_ = hash;
    if (parent) {
        key->nextSibling_ = parent->firstSubkey_;
        if (parent->firstSubkey_)
            parent->firstSubkey_->previousSibling_ = key;
        parent->firstSubkey_ = key;
    }
    Index(key);
    return *key;
}

Key& Tree::CreateKey(View path, bool* created) {
    std::size_t slash = path.find(L'\\');
    Key* key = &CreateSubkey(nullptr, path.substr(0, slash));
    // A root, being predefined, never counts as created.
    bool made = false;
    ForEachName(path, slash, [&](View name) { key = &CreateSubkey(key, name, &made); });
    if (created)
        *created = made;
    return *key;
}

bool Tree::DeleteKey(View path) {
    Key* key = FindKey(path);
    if (!key)
        return false;
    if (key->previousSibling_)
        key->previousSibling_->nextSibling_ = key->nextSibling_;
    else if (key->parent_)
        key->parent_->firstSubkey_ = key->nextSibling_;
    if (key->nextSibling_)
        key->nextSibling_->previousSibling_ = key->previousSibling_;
    // The key and all below it, without recursion: each key's subkeys are
    // taken before the key goes.
    std::vector<Key*> doomed = {key};
    while (!doomed.empty()) {
        Key* next = doomed.back();
        doomed.pop_back();
        for (Key* subkey = next->firstSubkey_; subkey; subkey = subkey->nextSibling_)
            doomed.push_back(subkey);
        Unindex(next);
        keys_.erase(next->self_);
    }
    return true;
}

} // namespace handheld::registry
