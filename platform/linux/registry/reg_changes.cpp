#include "registry/reg_changes.h"

namespace handheld::registry {

namespace {

bool IsValueChange(const Change& change) {
    return change.kind == Change::Kind::SetValue || change.kind == Change::Kind::DeleteValue;
}

bool SameValue(const Change& a, const Change& b) {
    return SameName(a.key, b.key) && SameName(a.value.name, b.value.name);
}

} // namespace

void Changes::Add(Change change) {
    // Back to the last change of a key, which may have made the value's key
    // or taken it away: before it, nothing of this value may be replaced.
    std::size_t since = changes_.size();
    while (since > 0 && IsValueChange(changes_[since - 1]))
        --since;
    if (change.kind == Change::Kind::SetValue) {
        // A value set since replaces its type and data, where it was, under
        // the name it was first given. One deleted since comes back anew.
        for (std::size_t n = changes_.size(); n > since; --n) {
            Change& earlier = changes_[n - 1];
            if (!SameValue(earlier, change))
                continue;
            if (earlier.kind == Change::Kind::DeleteValue)
                break;
            earlier.value.type = change.value.type;
            earlier.value.data = std::move(change.value.data);
            return;
        }
    } else if (change.kind == Change::Kind::DeleteValue) {
        // Whatever was done to the value since, it ends deleted.
        for (std::size_t n = changes_.size(); n > since; --n)
            if (SameValue(changes_[n - 1], change))
                changes_.erase(changes_.begin() + static_cast<std::ptrdiff_t>(n - 1));
    }
    changes_.push_back(std::move(change));
}

void Change::ApplyTo(Tree& tree) const {
    switch (kind) {
    case Kind::CreateKey:
        if (tree.KeyExists(base))
            tree.CreateKey(key);
        break;
    case Kind::SetValue:
        if (tree.KeyExists(key))
            tree.CreateKey(key).SetValue(value.name, value.type, value.data);
        break;
    case Kind::DeleteValue:
        if (Key* found = tree.FindKey(key))
            found->DeleteValue(value.name);
        break;
    case Kind::DeleteKey:
        tree.DeleteKey(key);
        break;
    }
}

void Changes::ApplyTo(Tree& tree) const {
    for (const Change& change : changes_)
        change.ApplyTo(tree);
}

} // namespace handheld::registry
