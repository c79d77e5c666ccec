// handheld reg: the device's registry in regedit's terms, for a user or a
// test to set up settings and read them back while the programs run or not:
// a value got, set or deleted, a key listed or deleted, the whole registry
// exported as a .reg file and a .reg file imported. It goes through the
// registry's own calls (the Reg* functions, and for what they do not offer,
// the registry's view of itself and its file's reader and writer), so that
// its lock, its saves, its trust in the device's files and what it says of
// a failure are the registry's own. Every change has been saved when the
// command returns; exit 1 says it could not be, or that a key or value
// named is not there.
#include "commands.h"
#include "which_device.h"
#include "reg_key_name.h"
#include "reg_value_text.h"

#include "base/text.h"
#include "registry/process_registry.h"
#include "registry/reg_file.h"
#include "registry/registry_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <utility>

namespace handheld::tool {

namespace {

using registry::Key;
using registry::Tree;

// What a registry call's code means, and the code, for the line that says
// why the command failed; where the file was at fault the registry has said
// more already.
std::string Why(LONG code) {
    const char* meaning;
    switch (code) {
    case ERROR_DISK_FULL:
        meaning = "no room for it (a full disk or a file-size limit)";
        break;
    case ERROR_ACCESS_DENIED:
        meaning = "the device's folder may not be written";
        break;
    case ERROR_CANTWRITE:
        meaning = "the registry file cannot be written";
        break;
    case ERROR_CANTREAD:
        meaning = "the registry file cannot be read";
        break;
    case ERROR_REGISTRY_IO_FAILED:
        meaning = "the registry file could not be read or written just then";
        break;
    case ERROR_OUTOFMEMORY:
        meaning = "out of memory";
        break;
    default:
        meaning = "the registry refused it";
        break;
    }
    return std::string(meaning) + " (error " + std::to_string(code) + ")";
}

// Throws for a code other than ERROR_SUCCESS: a key or value that is not
// there is named, anything else said with `doing`.
void Expect(LONG code, const char* doing, const RegKeyName& key,
            const std::wstring* value = nullptr) {
    if (code == ERROR_SUCCESS)
        return;
    std::string path = WideToUtf8(key.path);
    if (code == ERROR_BADKEY || (code == ERROR_FILE_NOT_FOUND && !value))
        throw std::runtime_error("no key " + path);
    if (code == ERROR_FILE_NOT_FOUND)
        throw std::runtime_error("no value \"" + WideToUtf8(*value) + "\" in " + path);
    throw std::runtime_error(std::string(doing) + " " + path + ": " + Why(code));
}

// A key opened for the command, closed on the way out if the command has not
// closed it itself to learn whether its changes were saved.
class OpenKey {
  public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_)
            RegCloseKey(key_);
    }
    PHKEY Out() { return &key_; }
    HKEY Get() const { return key_; }
    LONG Close() { return RegCloseKey(std::exchange(key_, nullptr)); }

  private:
    HKEY key_ = nullptr;
};

std::wstring ParseValueName(const std::string& text) {
    std::wstring name = Utf8ToWide(text);
    if (!registry::ValidValueName(name))
        throw UsageError("a value's NAME cannot hold a line break");
    return name;
}

// Calls `look` with the registry as it stands, for what the Reg* calls do
// not list.
void ReadView(const std::function<void(const Tree& view)>& look) {
    LONG code = registry::ReadRegistry([&](const Tree& view) -> LONG {
        look(view);
        return ERROR_SUCCESS;
    });
    if (code != ERROR_SUCCESS)
        throw std::runtime_error("cannot read the registry: " + Why(code));
}

int Get(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 3);
    RegKeyName key = ParseRegKeyName(arguments[1]);
    std::wstring name = ParseValueName(arguments[2]);
    ExpectDevice(); // none, or one that cannot be used, says why
    OpenKey open;
    Expect(RegOpenKeyExW(key.root, key.sub.c_str(), 0, 0, open.Out()), "cannot open", key);
    RegData data;
    DWORD size = 0;
    LONG code;
    do { // until the value, which another process may change, fits
        code = RegQueryValueExW(open.Get(), name.c_str(), nullptr, &data.type, nullptr, &size);
        if (code == ERROR_SUCCESS) {
            data.bytes.resize(size);
            code = RegQueryValueExW(open.Get(), name.c_str(), nullptr, &data.type,
                                    data.bytes.data(), &size);
        }
    } while (code == ERROR_MORE_DATA);
    Expect(code, "cannot read a value of", key, &name);
    data.bytes.resize(size);
    std::fputs(FormatRegGetData(data).c_str(), stdout);
    return kExitOk;
}

int Set(const std::vector<std::string>& arguments) {
    if (arguments.size() < 4)
        throw UsageError("wrong number of arguments");
    RegKeyName key = ParseRegKeyName(arguments[1]);
    std::wstring name = ParseValueName(arguments[2]);
    RegData data = ParseRegSetData(arguments[3], {arguments.begin() + 4, arguments.end()});
    DeviceToChange("reg");
    OpenKey open;
    Expect(RegCreateKeyExW(key.root, key.sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                           nullptr, open.Out(), nullptr),
           "cannot make", key);
    Expect(RegSetValueExW(open.Get(), name.c_str(), 0, data.type, data.bytes.data(),
                          static_cast<DWORD>(data.bytes.size())),
           "cannot set a value of", key);
    Expect(open.Close(), "the change was not saved to", key);
    return kExitOk;
}

int Delete(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 && arguments.size() != 3)
        throw UsageError("wrong number of arguments");
    RegKeyName key = ParseRegKeyName(arguments[1]);
    if (arguments.size() == 2) {
        if (key.sub.empty())
            throw UsageError("a root cannot be deleted: " + WideToUtf8(key.path));
        DeviceToChange("reg");
        // Through the root, which saves before it returns.
        Expect(RegDeleteKeyW(key.root, key.sub.c_str()), "cannot delete", key);
        return kExitOk;
    }
    std::wstring name = ParseValueName(arguments[2]);
    DeviceToChange("reg");
    OpenKey open;
    Expect(RegOpenKeyExW(key.root, key.sub.c_str(), 0, 0, open.Out()), "cannot open", key);
    Expect(RegDeleteValueW(open.Get(), name.c_str()), "cannot delete a value of", key, &name);
    Expect(open.Close(), "the change was not saved to", key);
    return kExitOk;
}

int List(const std::vector<std::string>& arguments) {
    if (arguments.size() > 2)
        throw UsageError("wrong number of arguments");
    if (arguments.size() == 1) {
        for (const std::wstring& root : RegRootNames())
            std::printf("%s\\\n", WideToUtf8(root).c_str());
        return kExitOk;
    }
    RegKeyName key = ParseRegKeyName(arguments[1]);
    ExpectDevice();
    std::string listing;
    bool found = false;
    ReadView([&](const Tree& view) {
        const Key* listed = view.FindKey(key.path);
        found = listed != nullptr;
        if (!listed)
            return;
        // Its subkeys, in the order they were made.
        for (const Key& subkey : view.Keys())
            if (subkey.Parent() == listed)
                listing += std::string(subkey.Utf8Name()) + "\\\n";
        for (const registry::StoredValue& value : listed->Values())
            listing += registry::FormatRegValue(value) + "\n";
    });
    if (!found && !key.sub.empty())
        Expect(ERROR_FILE_NOT_FOUND, "cannot list", key);
    std::fputs(listing.c_str(), stdout); // empty for a root that holds nothing yet
    return kExitOk;
}

int Export(const std::vector<std::string>& arguments) {
    if (arguments.size() > 2)
        throw UsageError("wrong number of arguments");
    ExpectDevice();
    std::string text;
    ReadView([&](const Tree& view) { text = registry::FormatRegFile(view); });
    if (arguments.size() == 1 || arguments[1] == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0)
            throw std::runtime_error(std::string("cannot write the export: ") +
                                     std::strerror(errno));
        return kExitOk;
    }
    std::ofstream file(arguments[1], std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + arguments[1]);
    return kExitOk;
}

// The file's bytes; it may hold no more than a registry file may.
std::string ReadImport(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (bytes.size() > registry::kMaxRegistryFileSize)
            throw UsageError(path + " holds more than the " +
                             std::to_string(registry::kMaxRegistryFileSize) +
                             " bytes a registry file may hold");
    }
    if (file.bad())
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

int Import(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 2);
    std::string bytes = ReadImport(arguments[1]);
    // Read once on its own, so that a file that is no .reg changes nothing.
    Tree alone;
    std::string error;
    if (!registry::ParseRegFile(bytes, alone, error))
        throw UsageError(arguments[1] + " is not a .reg file (" + error + ")");
    // Then read again over the registry as it is, under its lock, as regedit
    // merges a file: its keys made, its values set, its [-KEY] and "NAME"=-
    // deleted, and everything else kept. What read on its own reads the
    // same over any tree.
    LONG code = registry::RewriteRegistryFile(DeviceToChange("reg"), [&](Tree& tree) {
        std::string ignored;
        registry::ParseRegFile(bytes, tree, ignored);
    });
    if (code != ERROR_SUCCESS)
        throw std::runtime_error("the import was not saved: " + Why(code));
    return kExitOk;
}

struct Action {
    const char* name;
    int (*run)(const std::vector<std::string>& arguments);
    // Only looks: leaves a file that does not parse where it is, and makes
    // no lock file.
    bool looks;
};

const Action kActions[] = {
    {"get", Get, true},   {"set", Set, false},      {"delete", Delete, false},
    {"list", List, true}, {"export", Export, true}, {"import", Import, false},
};

int Run(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        throw UsageError("say what to do");
    for (const Action& action : kActions)
        if (arguments[0] == action.name) {
            if (action.looks)
                registry::OnlyLookAtRegistry();
            return action.run(arguments);
        }
    throw UsageError("unknown action '" + arguments[0] + "'");
}

} // namespace

const Command kRegCommand = {
    "reg",
    "look at and change the device's registry, in regedit's terms",
    "usage: handheld reg get KEY NAME    print value NAME of KEY (forms below)\n"
    "       handheld reg set KEY NAME TYPE DATA...\n"
    "                                    set it; KEY and its parents are made when\n"
    "                                    missing\n"
    "       handheld reg delete KEY NAME delete the value\n"
    "       handheld reg delete KEY      delete the key and every key below it\n"
    "       handheld reg list [KEY]      KEY's subkeys, one per line as 'NAME\\',\n"
    "                                    then its values as a .reg file writes\n"
    "                                    them; without KEY, the roots\n"
    "       handheld reg export [FILE]   the whole registry as a .reg file, to\n"
    "                                    FILE, or to stdout without FILE or for -\n"
    "       handheld reg import FILE     merge a .reg file into the registry as\n"
    "                                    regedit does: its keys made, its values\n"
    "                                    set, [-KEY] and \"NAME\"=- deleted, all\n"
    "                                    else kept\n"
    "KEY is a key's path as regedit writes it, its root first, names in any case:\n"
    "'HKLM\\Software\\Orvane\\EQUALISER'. The roots: HKEY_LOCAL_MACHINE or HKLM,\n"
    "HKEY_CURRENT_USER or HKCU, HKEY_CLASSES_ROOT or HKCR, HKEY_USERS or HKU.\n"
    "NAME '' is the key's default value (@ in a .reg file).\n"
    "TYPE and DATA, and what get prints:\n"
    "  dword NUMBER          32 bits, from -0x80000000 to 0xffffffff    0x4b\n"
    "  qword NUMBER          64 bits                                    0x4b\n"
    "  sz TEXT, expand_sz TEXT                                          the text\n"
    "  multi_sz TEXT...      any number of texts, none of them empty    one per line\n"
    "  binary BYTES          hex bytes with commas                      01,02,ff\n"
    "Types also as REG_DWORD and so on, in any case; numbers in hex with 0x or in\n"
    "decimal. A value of another type or shape is printed as a .reg file writes its\n"
    "data: hex(4):05,00.\n"
    "Every change is saved, under the registry's lock, before the command returns.\n"
    "Exit 1 when it could not be (the registry keeps what it held), or when KEY or\n"
    "NAME is not there; exit 2 for a mistake, a FILE that is no .reg file included,\n"
    "with nothing changed.\n",
    Run,
};

} // namespace handheld::tool
