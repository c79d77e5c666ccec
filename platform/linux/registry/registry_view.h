// What a registry call looks at: the process's tree, or, while the process
// has changed nothing, the file's image read in place (reg_image.h). Both
// answer alike, so that a call cannot tell which it was given.
#pragma once

#include "registry/reg_image.h"
#include "registry/reg_tree.h"

#include <optional>
#include <string>
#include <string_view>

namespace handheld::registry {

class RegistryView {
  public:
    explicit RegistryView(const Tree& tree) : tree_(&tree) {}
    explicit RegistryView(const RegImage& image) : image_(&image) {}

    // A root exists always; any other key when it is there.
    bool KeyExists(std::wstring_view path) const;
    // The valid `path` as it is spelled once created: each of its keys that
    // exists as it was first written, the names of those still to be made
    // as `path` gives them.
    std::wstring Spelling(std::wstring_view path) const;
    // The value `name` of the key at `path`; nothing when either is missing.
    std::optional<ValueBytes> FindValue(std::wstring_view path, std::wstring_view name) const;

  private:
    const Tree* tree_ = nullptr;
    const RegImage* image_ = nullptr;
};

} // namespace handheld::registry
