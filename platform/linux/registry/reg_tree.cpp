#include "registry/reg_tree.h"

#include "registry/reg_names.h"

#include <algorithm>
#include <cstring>
#include <new> // IWYU pragma: keep (placement new)
#include <utility>

namespace handheld::registry {

namespace {

// The canonical spellings: RootName returns these, whatever case it was asked with.
const wchar_t* const kRoots[] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE",
                                 L"HKEY_USERS"};

using View = std::wstring_view;
using Utf8 = std::string_view;

// Where the tree's index looks for the key `name` below `parent`: FNV-1a
// over the folded name, begun from the parent.
std::size_t NameHash(const Key* parent, Utf8 name) {
    // Mixing in the parent's address gives the same name under two parents different starting
    // points, so common subkey names do not crowd into one run of slots.
    std::uint64_t hash = 14695981039346656037ull ^
                         static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent)) *
                             0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < name.size();) {
        // The folding must agree with SameUtf8Name: names equal there but hashed differently here
        // would not be found.
        hash ^= NextFoldedCharacter(name, i);
        hash *= 1099511628211ull;
    }
    // The table takes its slot from the low bits, and multiplication carries only upwards, so the
    // high half is folded down to have a say in the slot.
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

// A key's first few values are found by a scan; an index is made once it
// holds more.
const std::size_t kIndexedFrom = 8;

// ---- Paths ----

bool HasLineBreak(View text) {
    return text.find_first_of(L"\r\n") != View::npos;
}

// The length in the device's 16-bit WCHARs: a character beyond the Basic
// Multilingual Plane takes two.
std::size_t DeviceLength(const wchar_t* begin, const wchar_t* end) {
    std::size_t length = 0;
    // A wchar_t holds a whole character here, so 128 characters beyond 0xFFFF count as 256 and are
    // too long for a name, though the view's size is 128.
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
        // Catches an empty string and a leading, doubled or trailing backslash. For "A\" the
        // second round begins at 2, finds no backslash, and so ends at 2 as well.
        if (end == begin)
            return "an empty key name";
        if (DeviceLength(names.data() + begin, names.data() + end) > kMaxKeyNameLength)
            return "a key name longer than 255 characters";
        // Counted before it is compared, so the 512th name passes and the 513th fails. The count
        // starts from the caller's depth, which lets JoinKeyPath check only the part it adds.
        if (++depth > kMaxKeyDepth)
            return "a key more than 512 levels below its root";
        if (end == names.size())
            return nullptr;
        begin = end + 1;
    }
}

// Calls `visit` with each name of a valid path after its root.
template <typename Visit> void ForEachName(View path, std::size_t slash, Visit visit) {
    // For "R\A\B" the slash at 1 and the next at 3 give one character from 2, "A"; then no further
    // slash is found and the rest from 4, "B", is the last visit. A bare root gives no visits.
    while (slash != View::npos) {
        std::size_t next = path.find(L'\\', slash + 1);
        visit(path.substr(slash + 1, next == View::npos ? next : next - slash - 1));
        slash = next;
    }
}

} // namespace

bool SameName(View a, View b) {
    // Folding maps one character to one character, so names of different lengths cannot match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(static_cast<char32_t>(a[i])) != FoldCase(static_cast<char32_t>(b[i])))
            return false;
    return true;
}

std::wstring RootName(View name) {
    for (const wchar_t* root : kRoots)
        if (SameName(name, root))
            return root;
    return std::wstring();
}

// Unlike RootName this is exact about case: "HKEY_USERS" passes and "hkey_users" does not.
bool IsRootPath(View path) {
    return path.find(L'\\') == View::npos && RootName(path) == path;
}

// The root itself is not judged here; ValidKeyPath checks it separately.
const char* KeyPathProblem(View path) {
    std::size_t slash = path.find(L'\\');
    std::size_t depth = 0;
    return slash == View::npos ? nullptr : NamesProblem(path.substr(slash + 1), depth);
}

bool ValidValueName(const std::wstring& name) {
    return !HasLineBreak(name);
}

std::wstring JoinKeyPath(const std::wstring& base, const std::wstring& sub) {
    // Must come before the check below, which would report an empty `sub` as an empty key name.
    if (sub.empty())
        return base;
    // A valid base has one backslash for each level below its root, so a base with two leaves room
    // for 510 more names.
    std::size_t depth = static_cast<std::size_t>(std::count(base.begin(), base.end(), L'\\'));
    if (NamesProblem(sub, depth))
        return std::wstring();
    return base + L'\\' + sub;
}

// ---- Storage ----

void SmallBytes::Assign(const void* bytes, std::size_t size) {
    if (size <= kTag) {
        unsigned char copy[kTag]; // `bytes` may be these very bytes
        if (size > 0)             // `bytes` may then be null
            std::memcpy(copy, bytes, size);
        // Frees any heap block before its pointer, which lies in raw_, is overwritten.
        Release();
        if (size > 0)
            std::memcpy(raw_, copy, size);
        raw_[kTag] = static_cast<unsigned char>(size);
        return;
    }
    // The new block is filled before the old one is released: `bytes` may point into the old one,
    // and if the allocation throws, the old contents remain.
    char* far = new char[size];
    std::memcpy(far, bytes, size);
    Release();
    std::uint32_t count = static_cast<std::uint32_t>(size);
    std::memcpy(raw_, &far, sizeof far);
    std::memcpy(raw_ + sizeof far, &count, sizeof count);
    raw_[kTag] = kFar;
}

// Bytes held in place are returned by their address inside this object, so the pointer, and any
// View made from it, lasts only until the next Assign or the object's end.
const char* SmallBytes::Data() const {
    if (raw_[kTag] != kFar)
        return reinterpret_cast<const char*>(raw_);
    const char* far;
    std::memcpy(&far, raw_, sizeof far);
    return far;
}

std::size_t SmallBytes::Size() const {
    // Sizes in place run from 0 to 15, so the last byte cannot be mistaken for kFar.
    if (raw_[kTag] != kFar)
        return raw_[kTag];
    std::uint32_t count;
    std::memcpy(&count, raw_ + sizeof(char*), sizeof count);
    return count;
}

void SmallBytes::Release() {
    if (raw_[kTag] == kFar)
        delete[] Data();
    // Leaves an empty value behind, so that a second Release does not free the block again.
    raw_[kTag] = 0;
}

namespace {

// Room for records of one size, taken in chunks that grow with the tree, and
// given back to be taken again.
template <typename T> class Pool {
  public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void* Allocate() {
        if (free_) {
            Slot* slot = free_;
            free_ = slot->next;
            return slot;
        }
        if (used_ == room_) {
            room_ = std::min<std::size_t>(room_ ? 2 * room_ : 16, 4096);
            chunks_.push_back(std::make_unique<Slot[]>(room_));
            used_ = 0;
        }
        return &chunks_.back()[used_++];
    }

    // The record must already be destroyed, since the link of the free list is written over its
    // bytes.
    void Give(void* record) {
        Slot* slot = static_cast<Slot*>(record);
        slot->next = free_;
        free_ = slot;
    }

  private:
    // The empty constructor keeps make_unique from zeroing a whole new chunk.
    union Slot {
        Slot* next; // while free
        alignas(T) unsigned char record[sizeof(T)];
        Slot() {}
    };
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::size_t used_ = 0, room_ = 0; // of the last chunk
    Slot* free_ = nullptr;
};

} // namespace

struct TreeStore {
    struct Slot {
        std::size_t hash;
        Key* key;
    };

    Pool<Key> keys;
    Pool<StoredValue> values;
    // Every key, open-addressed by its hash (linear probing), at most half
    // full; its size is a power of two, or zero while the tree is empty.
    // Each slot holds the hash too, so that a search reads no key but the
    // one it finds.
    std::vector<Slot> index;
    std::size_t indexed = 0;
    Key* first = nullptr; // in order of creation
    Key* last = nullptr;

    TreeStore() = default;
    TreeStore(const TreeStore&) = delete;
    TreeStore& operator=(const TreeStore&) = delete;
    ~TreeStore() {
        for (Key* key = first; key;) {
            // Read first, because destroying the key gives its room back to the pool. The index is
            // left alone, as it goes with the store.
            Key* next = key->next_;
            DestroyKey(key);
            key = next;
        }
    }

    Key* Find(const Key* parent, Utf8 name, std::size_t hash) const {
        if (index.empty())
            return nullptr;
        std::size_t mask = index.size() - 1;
        // Ends at the first empty slot, and there is one because the table is at most half full.
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot& at = index[slot];
            if (!at.key)
                return nullptr;
            // The full hash is compared first, which spares most reads of other keys; parent and
            // name then settle a chance match.
            if (at.hash == hash && at.key->parent_ == parent &&
                SameUtf8Name(at.key->name_.View(), name))
                return at.key;
        }
    }

    void Index(Key* key, std::size_t hash) {
        // With 16 slots the eighth key still fits (16 > 16 is false); the ninth makes it 18 and
        // doubles the table to 32. The stored hashes are used again, though each key's slot may
        // change with the new mask.
        if ((indexed + 1) * 2 > index.size()) {
            std::vector<Slot> old(std::max<std::size_t>(16, index.size() * 2), Slot{0, nullptr});
            old.swap(index);
            for (const Slot& moved : old)
                if (moved.key)
                    Place(moved);
        }
        Place(Slot{hash, key});
        ++indexed;
    }

    void Place(const Slot& slot) {
        std::size_t mask = index.size() - 1;
        std::size_t at = slot.hash & mask;
        while (index[at].key)
            at = (at + 1) & mask;
        index[at] = slot;
    }

    // The key must be in the index, or the search for it would not end properly. Only the parent's
    // address is hashed, so this works even when DeleteKey has already destroyed the parent.
    void Unindex(const Key* key) {
        std::size_t mask = index.size() - 1;
        std::size_t hole = NameHash(key->parent_, key->name_.View()) & mask;
        while (index[hole].key != key)
            hole = (hole + 1) & mask;
        // Each key after the hole in its run moves back into it unless that
        // would put it before the slot its hash names.
        for (std::size_t next = (hole + 1) & mask; index[next].key; next = (next + 1) & mask) {
            std::size_t home = index[next].hash & mask;
            // Compares distances modulo the table's size, so runs that wrap round the end work
            // too. With the hole at 5 and a key at 7, a home of 5 gives 2 >= 2 and the key moves;
            // a home of 6 gives 1 >= 2 and it stays, since slot 5 lies before its home.
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                index[hole] = index[next];
                hole = next;
            }
        }
        index[hole] = Slot{0, nullptr};
        --indexed;
    }

    Key& MakeKey(Key* parent, Utf8 name, std::size_t hash) {
        Key* key = new (keys.Allocate()) Key;
        key->store_ = this;
        key->parent_ = parent;
        key->name_.Assign(name.data(), name.size());
        if (parent) {
            key->nextSibling_ = parent->firstSubkey_;
            if (parent->firstSubkey_)
                parent->firstSubkey_->previousSibling_ = key;
            parent->firstSubkey_ = key;
        }
        key->previous_ = last;
        (last ? last->next_ : first) = key;
        last = key;
        Index(key, hash);
        return *key;
    }

    // The key and its values; not its subkeys, nor its place in its
    // parent's list of them.
    void DestroyKey(Key* key) {
        for (StoredValue* value = key->firstValue_; value;) {
            StoredValue* next = value->next_;
            DestroyValue(value);
            value = next;
        }
        (key->previous_ ? key->previous_->next_ : first) = key->next_;
        (key->next_ ? key->next_->previous_ : last) = key->previous_;
        // Frees a long name and the value index, so Unindex, which reads the name, has to run
        // before this.
        key->~Key();
        keys.Give(key);
    }

    StoredValue* MakeValue() { return new (values.Allocate()) StoredValue; }

    void DestroyValue(StoredValue* value) {
        value->~StoredValue();
        values.Give(value);
    }
};

// ---- Keys and values ----

std::wstring StoredValue::Name() const {
    return NameToWide(name_.View());
}

std::wstring Key::Name() const {
    return NameToWide(name_.View());
}

std::wstring Key::Path() const {
    std::vector<const Key*> keys;
    for (const Key* key = this; key; key = key->parent_)
        keys.push_back(key);
    std::string path;
    // The keys were gathered from this one upwards, so they are read backwards; n is 0 at this key
    // itself, which gets no backslash after it.
    for (std::size_t n = keys.size(); n-- > 0;) {
        path.append(keys[n]->name_.View());
        if (n > 0)
            path += '\\';
    }
    return NameToWide(path);
}

StoredValue* Key::Find(Utf8 name) const {
    // Once made, the index stays in use even if deletions bring the count back down, so both
    // changes to the values below keep it up to date.
    if (valueIndex_) {
        auto found = valueIndex_->find(FoldedUtf8Name(name));
        return found == valueIndex_->end() ? nullptr : found->second;
    }
    for (StoredValue* value = firstValue_; value; value = value->next_)
        if (SameUtf8Name(value->name_.View(), name))
            return value;
    return nullptr;
}

const StoredValue* Key::FindValue(View name) const {
    return Find(NameToUtf8(name));
}

void Key::SetValue(View name, DWORD type, const std::vector<BYTE>& data) {
    SetUtf8Value(NameToUtf8(name), type, data.data(), data.size());
}

void Key::SetUtf8Value(Utf8 name, DWORD type, const BYTE* data, std::size_t size) {
    StoredValue* value = Find(name);
    if (!value) {
        value = store_->MakeValue();
        value->name_.Assign(name.data(), name.size());
        value->previous_ = lastValue_;
        (lastValue_ ? lastValue_->next_ : firstValue_) = value;
        lastValue_ = value;
        ++valueCount_;
        if (valueIndex_) {
            valueIndex_->emplace(FoldedUtf8Name(name), value);
        } else if (valueCount_ > kIndexedFrom) {
            // Made when the ninth value arrives, from the whole list, which already includes the
            // new one.
            valueIndex_ = std::make_unique<ValueIndex>();
            for (StoredValue* each = firstValue_; each; each = each->next_)
                valueIndex_->emplace(FoldedUtf8Name(each->name_.View()), each);
        }
    }
    // Reached for new and existing values alike; the name is assigned only above, so an existing
    // value keeps its first spelling and its place.
    value->type_ = type;
    value->data_.Assign(data, size);
}

bool Key::DeleteValue(View name) {
    return DeleteUtf8Value(NameToUtf8(name));
}

bool Key::DeleteUtf8Value(Utf8 name) {
    StoredValue* value = Find(name);
    if (!value)
        return false;
    // Done while the value still exists, since its own name gives the index's key.
    if (valueIndex_)
        valueIndex_->erase(FoldedUtf8Name(value->name_.View()));
    (value->previous_ ? value->previous_->next_ : firstValue_) = value->next_;
    (value->next_ ? value->next_->previous_ : lastValue_) = value->previous_;
    --valueCount_;
    store_->DestroyValue(value);
    return true;
}

// ---- The tree ----

Tree::Tree() : store_(std::make_unique<TreeStore>()) {}
Tree::~Tree() = default;
// A moved-from tree has no store left, so it can only be destroyed or assigned to.
Tree::Tree(Tree&& other) noexcept = default;
Tree& Tree::operator=(Tree&& other) noexcept = default;

Key* Tree::FindKey(View path) {
    std::size_t slash = path.find(L'\\');
    std::string name = NameToUtf8(path.substr(0, slash));
    Key* key = store_->Find(nullptr, name, NameHash(nullptr, name));
    ForEachName(path, slash, [&](View wide) {
        // A missing parent ends the search. Going on with a null key would look the next name up
        // among the roots.
        if (!key)
            return;
        name = NameToUtf8(wide);
        key = store_->Find(key, name, NameHash(key, name));
    });
    return key;
}

const Key* Tree::FindKey(View path) const {
    return const_cast<Tree*>(this)->FindKey(path);
}

std::wstring Tree::Spelling(View path) const {
    std::size_t slash = path.find(L'\\');
    // A valid path's root is canonical already.
    std::wstring spelled(path.substr(0, slash));
    std::string name = NameToUtf8(spelled);
    const Key* key = store_->Find(nullptr, name, NameHash(nullptr, name));
    ForEachName(path, slash, [&](View wide) {
        if (key) {
            name = NameToUtf8(wide);
            key = store_->Find(key, name, NameHash(key, name));
        }
        spelled += L'\\';
        spelled += key ? key->Name() : std::wstring(wide);
    });
    return spelled;
}

bool Tree::KeyExists(View path) const {
    // A canonical root name counts as existing even with no entry in the tree, where FindKey gives
    // null.
    return IsRootPath(path) || FindKey(path) != nullptr;
}

Key& Tree::CreateUtf8Subkey(Key* parent, Utf8 name, bool* created) {
    // One hash serves both the search and the insertion.
    std::size_t hash = NameHash(parent, name);
    Key* key = store_->Find(parent, name, hash);
    if (created)
        *created = key == nullptr;
    return key ? *key : store_->MakeKey(parent, name, hash);
}

Key& Tree::CreateKey(View path, bool* created) {
    std::size_t slash = path.find(L'\\');
    Key* key = &CreateUtf8Subkey(nullptr, NameToUtf8(path.substr(0, slash)));
    // A root, being predefined, never counts as created.
    bool made = false;
    // `made` is overwritten at each name, so the last one decides: with A present and B new,
    // "HKEY_USERS\A\B" sets it false and then true.
    ForEachName(path, slash,
                [&](View name) { key = &CreateUtf8Subkey(key, NameToUtf8(name), &made); });
    if (created)
        *created = made;
    return *key;
}

bool Tree::DeleteKey(View path) {
    Key* key = FindKey(path);
    if (!key)
        return false;
    // Only the top key is unlinked from its siblings, as those below go with their parents. A root
    // has neither parent nor siblings, so for a root no link changes here.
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
        // Unindex needs the key's name and parent link, so it comes before the record is
        // destroyed.
        store_->Unindex(next);
        store_->DestroyKey(next);
    }
    return true;
}

Linked<Key> Tree::Keys() const {
    return Linked<Key>(store_->first);
}

} // namespace handheld::registry
