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

void Changes::ApplyTo(Tree& tree) const {
    for (const Change& change : changes_) {
        switch (change.kind) {
        case Change::Kind::CreateKey:
            if (tree.KeyExists(change.base))
                tree.CreateKey(change.key);
            break;
        case Change::Kind::SetValue:
            if (tree.KeyExists(change.key))
                tree.CreateKey(change.key)
                    .SetValue(change.value.name, change.value.type, change.value.data);
            break;
        case Change::Kind::DeleteValue:
            if (Key* key = tree.FindKey(change.key))
                key->DeleteValue(change.value.name);
            break;
        case Change::Kind::DeleteKey:
            tree.DeleteKey(change.key);
            break;
        }
    }
}

} // namespace handheld::registry
