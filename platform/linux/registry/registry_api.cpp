// The registry calls of coredll, over the device's registry file.
//
// An opened HKEY names a key by its path; it holds nothing of the file open.
// Another process may delete the key while the handle is open: calls through
// the handle then fail with ERROR_BADKEY (ERROR_FILE_NOT_FOUND is kept for a
// missing subkey or value), and work again should the key be created anew.
// The predefined roots always exist, cannot be deleted, and closing them does
// nothing.
//
// As on the device, RegDeleteKeyW removes a key together with its subkeys,
// and the options, access mask, class and security arguments are accepted
// and not used (every key is non-volatile). Value names and subkey names may
// not hold line breaks, which the registry file cannot represent, and a key
// named beyond the device's limits (a name of more than 255 characters, more
// than 512 levels below the root) fails the call with ERROR_INVALID_PARAMETER
// before the file is looked at.
//
// A change is seen at once by every call of this process and saved when a
// key it was made through is closed: RegCloseKey of a handle through which a
// change was made (RegSetValueExW, RegDeleteValueW, RegDeleteKeyW through
// it, or RegCreateKeyExW creating its key) saves all of this process's
// pending changes in one save, and returns once they are on disk, or with
// the save's code (ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_CANTWRITE):
// the handle is closed either way, the file keeps what it held (or holds
// them, not yet sure to be on disk, when only the flush of its folder
// failed), and the changes stay pending for the next save. RegFlushKey saves
// them too, and so does the process's normal exit; closing a key through
// which nothing changed saves nothing. A change made through a predefined
// root, which is never closed, is saved before its call returns; when that
// save fails, the call returns its code and the change has not happened
// (save that a failed flush of the folder leaves it in the file, not yet
// sure to be on disk). Other processes see a change once it is saved; a
// process killed before that loses it, never the file (process_registry.h).
//
// The string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are stored as the
// device stores them, UTF-16LE, and converted from and to the caller's WCHAR
// (32-bit here); sizes given and returned are in the caller's bytes. Other
// types are kept as the bytes given.
//
// The Reg* functions return their error code and leave GetLastError alone.

#include "registry/process_registry.h"

#include "base/open_resources.h"
#include "base/text.h"
#include "base/thread_id.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using handheld::AddOpenResourceLister;
using handheld::CurrentThreadId;
using handheld::OpenResource;
using handheld::WideToUtf8;
using handheld::registry::Change;
using handheld::registry::ChangeRegistry;
using handheld::registry::IsRootPath;
using handheld::registry::JoinKeyPath;
using handheld::registry::Key;
using handheld::registry::ReadRegistry;
using handheld::registry::SaveRegistry;
using handheld::registry::StoredValue;
using handheld::registry::Tree;
using handheld::registry::Value;

namespace {

// ---- The process's table of opened keys ----

struct OpenKey {
    std::wstring path;
    bool changed = false;     // through this handle: closing it saves
    std::uint32_t madeBy = 0; // the thread that opened it
};

struct KeyTable {
    std::mutex mutex;
    std::unordered_map<ULONG_PTR, OpenKey> keys;
    ULONG_PTR next = 0x10000; // far below the predefined roots; never reused
};

KeyTable& Table() {
    static KeyTable* table = new KeyTable; // outlives static destructors
    return *table;
}

// The keys open, for the lines that say what a process still holds.
std::vector<OpenResource> ListOpenKeys() {
    KeyTable& table = Table();
    std::lock_guard<std::mutex> hold(table.mutex);
    std::vector<OpenResource> held;
    for (const auto& [handle, key] : table.keys)
        held.push_back({key.madeBy, "a registry key " + WideToUtf8(key.path)});
    return held;
}

const wchar_t* PredefinedRoot(HKEY key) {
    switch (reinterpret_cast<ULONG_PTR>(key)) {
    case 0x80000000UL:
        return L"HKEY_CLASSES_ROOT";
    case 0x80000001UL:
        return L"HKEY_CURRENT_USER";
    case 0x80000002UL:
        return L"HKEY_LOCAL_MACHINE";
    case 0x80000003UL:
        return L"HKEY_USERS";
    default:
        return nullptr;
    }
}

// The path a handle names; false for a handle that is not open.
bool KeyPath(HKEY key, std::wstring& path) {
    if (const wchar_t* root = PredefinedRoot(key)) {
        path = root;
        return true;
    }
    KeyTable& table = Table();
    std::lock_guard<std::mutex> hold(table.mutex);
    auto found = table.keys.find(reinterpret_cast<ULONG_PTR>(key));
    if (found == table.keys.end())
        return false;
    path = found->second.path;
    return true;
}

// A handle for `path`; a root opened as itself stays its predefined handle.
// `changed` when the key was created by the call that opens it.
HKEY OpenHandle(HKEY base, const std::wstring& path, bool changed) {
    if (PredefinedRoot(base) && IsRootPath(path))
        return base;
    static const bool listed = (AddOpenResourceLister(ListOpenKeys), true);
    (void)listed;
    std::uint32_t madeBy = CurrentThreadId();
    KeyTable& table = Table();
    std::lock_guard<std::mutex> hold(table.mutex);
    ULONG_PTR handle = table.next;
    table.next += 4;
    table.keys[handle] = OpenKey{path, changed, madeBy};
    return reinterpret_cast<HKEY>(handle);
}

// A change through a root, which is never closed, is saved by its call.
bool SavedAtOnce(HKEY key) {
    return PredefinedRoot(key) != nullptr;
}

// After a change made through the open key `key`: closing it will save.
LONG Changed(HKEY key) {
    if (SavedAtOnce(key))
        return ERROR_SUCCESS;
    KeyTable& table = Table();
    std::lock_guard<std::mutex> hold(table.mutex);
    auto found = table.keys.find(reinterpret_cast<ULONG_PTR>(key));
    if (found != table.keys.end())
        found->second.changed = true;
    return ERROR_SUCCESS;
}

// ---- Value data between the caller and the store ----

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<BYTE> StoredData(DWORD type, const BYTE* data, DWORD size) {
    if (!IsStringType(type))
        return std::vector<BYTE>(data, data + size);
    // Whole WCHARs only; the data need not be aligned.
    std::wstring text(size / sizeof(WCHAR), L'\0');
    if (!text.empty())
        std::memcpy(&text[0], data, text.size() * sizeof(WCHAR));
    std::vector<BYTE> stored;
    for (char16_t unit : handheld::WideToUtf16(text)) {
        stored.push_back(static_cast<BYTE>(unit & 0xFF));
        stored.push_back(static_cast<BYTE>(unit >> 8));
    }
    return stored;
}

std::vector<BYTE> CallerData(const StoredValue& value) {
    const BYTE* data = value.Data();
    std::size_t size = value.Size();
    if (!IsStringType(value.Type()))
        return std::vector<BYTE>(data, data + size);
    // An odd last byte, which only a hand-written file can give, is taken as
    // a unit of its own.
    std::u16string units;
    for (size_t i = 0; i < size; i += 2)
        units += static_cast<char16_t>(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0));
    std::wstring text = handheld::Utf16ToWide(units);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(WCHAR));
}

// The value `name` of the key at `path`, or null when either is missing.
const StoredValue* FindValue(const Tree& view, std::wstring_view path, std::wstring_view name) {
    const Key* key = view.FindKey(path);
    return key ? key->FindValue(name) : nullptr;
}

// A call's body, with a failure to reach the device turned into a code:
// these functions are called from code built without exceptions.
template <typename Body> LONG Guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    } catch (...) {
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// The key a call names: the open key's own path (`base`) and the subkey's
// below it (`path`).
LONG NamedKey(HKEY key, LPCWSTR subKey, std::wstring& base, std::wstring& path) {
    if (!KeyPath(key, base))
        return ERROR_INVALID_HANDLE;
    path = JoinKeyPath(base, subKey ? subKey : L"");
    return path.empty() ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

} // namespace

LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM, PHKEY result) {
    return Guarded([&]() -> LONG {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        std::wstring base, path;
        if (LONG error = NamedKey(key, subKey, base, path))
            return error;
        if (options != 0)
            return ERROR_INVALID_PARAMETER;
        LONG error = ReadRegistry([&](const Tree& view) -> LONG {
            if (!view.KeyExists(base))
                return ERROR_BADKEY;
            if (!view.KeyExists(path))
                return ERROR_FILE_NOT_FOUND;
            path = view.Spelling(path);
            return ERROR_SUCCESS;
        });
        if (error != ERROR_SUCCESS)
            return error;
        *result = OpenHandle(key, path, false);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM,
                            LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    return Guarded([&]() -> LONG {
        if (!result || !subKey)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        std::wstring base, path;
        if (LONG error = NamedKey(key, subKey, base, path))
            return error;
        bool created = false;
        LONG error = ChangeRegistry(
            [&](const Tree& view, std::optional<Change>& made) -> LONG {
                if (!view.KeyExists(base))
                    return ERROR_BADKEY;
                created = !view.KeyExists(path);
                if (created)
                    made = Change{Change::Kind::CreateKey, path, base, {}};
                path = view.Spelling(path);
                return ERROR_SUCCESS;
            },
            false);
        if (error != ERROR_SUCCESS)
            return error;
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        *result = OpenHandle(key, path, created);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize) {
    return Guarded([&]() -> LONG {
        if (reserved || (data && !dataSize))
            return ERROR_INVALID_PARAMETER;
        std::wstring path;
        if (!KeyPath(key, path))
            return ERROR_INVALID_HANDLE;
        DWORD storedType = REG_NONE;
        std::vector<BYTE> bytes;
        LONG error = ReadRegistry([&](const Tree& view) -> LONG {
            if (!view.KeyExists(path))
                return ERROR_BADKEY;
            const StoredValue* value = FindValue(view, path, valueName ? valueName : L"");
            if (!value)
                return ERROR_FILE_NOT_FOUND;
            storedType = value->Type();
            if (dataSize)
                bytes = CallerData(*value);
            return ERROR_SUCCESS;
        });
        if (error != ERROR_SUCCESS)
            return error;
        if (type)
            *type = storedType;
        if (!dataSize)
            return ERROR_SUCCESS;
        DWORD needed = static_cast<DWORD>(bytes.size());
        bool fits = *dataSize >= needed;
        *dataSize = needed;
        if (!data)
            return ERROR_SUCCESS;
        if (!fits)
            return ERROR_MORE_DATA;
        if (needed)
            std::memcpy(data, bytes.data(), needed);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                           DWORD dataSize) {
    return Guarded([&]() -> LONG {
        std::wstring name = valueName ? valueName : L"";
        if ((!data && dataSize) || !handheld::registry::ValidValueName(name))
            return ERROR_INVALID_PARAMETER;
        std::wstring path;
        if (!KeyPath(key, path))
            return ERROR_INVALID_HANDLE;
        std::vector<BYTE> stored = StoredData(type, data, dataSize);
        LONG error = ChangeRegistry(
            [&](const Tree& view, std::optional<Change>& made) -> LONG {
                if (!view.KeyExists(path))
                    return ERROR_BADKEY;
                made =
                    Change{Change::Kind::SetValue, path, {}, Value{name, type, std::move(stored)}};
                return ERROR_SUCCESS;
            },
            SavedAtOnce(key));
        return error != ERROR_SUCCESS ? error : Changed(key);
    });
}

LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return Guarded([&]() -> LONG {
        std::wstring path;
        if (!KeyPath(key, path))
            return ERROR_INVALID_HANDLE;
        std::wstring name = valueName ? valueName : L"";
        LONG error = ChangeRegistry(
            [&](const Tree& view, std::optional<Change>& made) -> LONG {
                if (!view.KeyExists(path))
                    return ERROR_BADKEY;
                if (!FindValue(view, path, name))
                    return ERROR_FILE_NOT_FOUND;
                made = Change{Change::Kind::DeleteValue, path, {}, Value{name, REG_NONE, {}}};
                return ERROR_SUCCESS;
            },
            SavedAtOnce(key));
        return error != ERROR_SUCCESS ? error : Changed(key);
    });
}

LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    return Guarded([&]() -> LONG {
        if (!subKey)
            return ERROR_INVALID_PARAMETER;
        std::wstring base, path;
        if (LONG error = NamedKey(key, subKey, base, path))
            return error;
        if (IsRootPath(path))
            return ERROR_ACCESS_DENIED;
        LONG error = ChangeRegistry(
            [&](const Tree& view, std::optional<Change>& made) -> LONG {
                if (!view.KeyExists(base))
                    return ERROR_BADKEY;
                if (!view.KeyExists(path))
                    return ERROR_FILE_NOT_FOUND;
                made = Change{Change::Kind::DeleteKey, path, {}, {}};
                return ERROR_SUCCESS;
            },
            SavedAtOnce(key));
        return error != ERROR_SUCCESS ? error : Changed(key);
    });
}

LONG WINAPI RegFlushKey(HKEY key) {
    return Guarded([&]() -> LONG {
        std::wstring path;
        if (!KeyPath(key, path))
            return ERROR_INVALID_HANDLE;
        return SaveRegistry();
    });
}

LONG WINAPI RegCloseKey(HKEY key) {
    return Guarded([&]() -> LONG {
        if (PredefinedRoot(key))
            return ERROR_SUCCESS;
        bool changed;
        {
            KeyTable& table = Table();
            std::lock_guard<std::mutex> hold(table.mutex);
            auto found = table.keys.find(reinterpret_cast<ULONG_PTR>(key));
            if (found == table.keys.end())
                return ERROR_INVALID_HANDLE;
            changed = found->second.changed;
            table.keys.erase(found);
        }
        return changed ? SaveRegistry() : ERROR_SUCCESS;
    });
}
