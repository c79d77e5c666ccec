#include "registry/registry_view.h"

#include "registry/reg_names.h"

namespace handheld::registry {

namespace {

// The spelling of `path` along the keys that `find` gives (the subkey of a
// handle, `none` for no key) and the names `nameOf` gives them.
template <typename Handle, typename Find, typename NameOf>
std::wstring Spell(std::wstring_view path, Handle none, Find find, NameOf nameOf) {
    std::wstring spelled;
    Handle key = none;
    bool first = true;
    ForEachPathName(path, [&](std::wstring_view name) {
        // The root as the path names it: a valid path's root is canonical.
        // Below a key that is not there, none is.
        key = first || key != none ? find(key, name) : none;
        if (!first)
            spelled += L'\\';
        spelled += key != none && !first ? nameOf(key) : std::wstring(name);
        first = false;
        return true;
    });
    return spelled;
}

} // namespace

bool RegistryView::KeyExists(std::wstring_view path) const {
    if (IsRootPath(path))
        return true;
    return tree_ ? tree_->FindKey(path) != nullptr : image_->FindKey(path) != RegImage::kNone;
}

std::wstring RegistryView::Spelling(std::wstring_view path) const {
    if (tree_)
        return Spell<const Key*>(
            path, nullptr,
            [&](const Key* parent, std::wstring_view name) {
                return tree_->FindSubkey(parent, name);
            },
            [](const Key* key) { return key->Name(); });
    return Spell<RegImage::KeyNumber>(
        path, RegImage::kNone,
        [&](RegImage::KeyNumber parent, std::wstring_view name) {
            return image_->FindSubkey(parent, name);
        },
        [&](RegImage::KeyNumber key) { return image_->KeyName(key); });
}

std::optional<ValueBytes> RegistryView::FindValue(std::wstring_view path,
                                                  std::wstring_view name) const {
    if (tree_) {
        const Key* key = tree_->FindKey(path);
        const StoredValue* value = key ? key->FindValue(name) : nullptr;
        if (!value)
            return std::nullopt;
        return ValueBytes{value->Type(), value->Data(), value->Size()};
    }
    RegImage::KeyNumber key = image_->FindKey(path);
    return key == RegImage::kNone ? std::nullopt : image_->FindValue(key, name);
}

} // namespace handheld::registry
