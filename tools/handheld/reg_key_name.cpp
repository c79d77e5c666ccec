/*
 * Turns a key typed on the command line into a predefined root handle, the path below it and the
 * full path, with one table giving both the roots accepted and the list of their names. The text
 * is cut at its first backslash and the part before it is looked up in the table; a path below the
 * root must then pass the registry's own path rules.
 */
#include "reg_key_name.h"

#include "command.h"

#include "base/text.h"
#include "registry/reg_tree.h"

namespace handheld::tool {

namespace {

struct Root {
    const wchar_t* name;
    const char* shortName;
    HKEY handle;
};

// Short names stay in lowercase here, because the typed root is lowercased before it is compared
// with them.
const Root kRoots[] = {
    {L"HKEY_CLASSES_ROOT", "hkcr", HKEY_CLASSES_ROOT},
    {L"HKEY_CURRENT_USER", "hkcu", HKEY_CURRENT_USER},
    {L"HKEY_LOCAL_MACHINE", "hklm", HKEY_LOCAL_MACHINE},
    {L"HKEY_USERS", "hku", HKEY_USERS},
};

} // namespace

RegKeyName ParseRegKeyName(const std::string& text) {
    std::wstring path = Utf8ToWide(text);
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    std::size_t slash = path.find(L'\\');
    std::wstring rootName = path.substr(0, slash);
    for (const Root& root : kRoots) {
        if (Lowercase(WideToUtf8(rootName)) != root.shortName &&
            !registry::SameName(rootName, root.name))
            continue;
        // The path starts as the root's full name, so a bare root is complete at once: "hklm\"
        // gives an empty sub and the path HKEY_LOCAL_MACHINE.
        RegKeyName key{root.handle, slash == std::wstring::npos ? L"" : path.substr(slash + 1),
                       root.name};
        if (key.sub.empty())
            return key;
        key.path = registry::JoinKeyPath(root.name, key.sub);
        // An empty result means the path was refused; the plainly joined path is then examined
        // again just to word the reason.
        if (key.path.empty()) {
            const char* problem =
                registry::KeyPathProblem(std::wstring(root.name) + L"\\" + key.sub);
            throw UsageError("KEY '" + text + "' holds " +
                             (problem ? problem : "a path the registry cannot hold"));
        }
        return key;
    }
    throw UsageError("KEY '" + text +
                     "' does not begin with a root: HKLM, HKCU, HKCR, HKU or their full names");
}

std::vector<std::wstring> RegRootNames() {
    std::vector<std::wstring> names;
    for (const Root& root : kRoots)
        names.push_back(root.name);
    return names;
}

} // namespace handheld::tool
