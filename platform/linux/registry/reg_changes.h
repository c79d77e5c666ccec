// Changes to the registry that a process has made and not yet saved, kept in
// the order they were made, and laid over a Tree: each over the process's
// view as it is made, all of them over the file when the view is read
// anew, so that the process sees its own changes, and over the file as it
// is at the save, so that what other processes saved in the meantime is kept
// and only these changes are added to it. Laid over a tree all at once they
// make what laying each over it in turn makes.
//
// Laid over a tree, each change applies only where it still can: a value is
// set in, or deleted from, a key that exists, and a key is created below a key
// that exists. So a key that another process deleted while changes to it were
// pending stays deleted and takes them with it, as if the delete had come
// after them; nothing is brought back to life.
//
// A value set again, or deleted, replaces what was pending for that value
// since the last key was created or deleted, so a value set again and again
// is one change.
#pragma once

#include "registry/reg_tree.h"

#include <string>
#include <vector>

namespace handheld::registry {

struct Change {
    enum class Kind { CreateKey, SetValue, DeleteValue, DeleteKey };
    Kind kind;
    std::wstring key;  // the full path of the key created, changed or deleted
    std::wstring base; // CreateKey: the key it is created below, which must exist
    Value value;       // SetValue: the value; DeleteValue: its name

    void ApplyTo(Tree& tree) const;
};

class Changes {
  public:
    void Add(Change change);
    void ApplyTo(Tree& tree) const;

    bool Empty() const { return changes_.empty(); }
    std::size_t Size() const { return changes_.size(); }

  private:
    std::vector<Change> changes_;
};

} // namespace handheld::registry
