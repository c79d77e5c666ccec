// The resource calls. The program is the process's only module, so a module
// handle is either its instance or NULL (which also means the program). As on
// the device, a loaded resource is its data in the executable's image: an
// HRSRC names a record of the program's table, LoadResource gives the data's
// address and LockResource hands that address back.
#include "kernel/process_instance.h"
#include "resources/resource_table.h"

#include <cstdint>

namespace {

using handheld::resources::ModuleResources;
using handheld::resources::ProgramResources;
using handheld::resources::ResourceRecord;

bool IsProgramModule(HMODULE module) {
    return module == nullptr || module == handheld::kernel::ProcessInstance();
}

// The record `resource` names, or nullptr when it is not one of the program's.
const ResourceRecord* ProgramRecord(HMODULE module, HRSRC resource) {
    if (!IsProgramModule(module) || resource == nullptr)
        return nullptr;
    const std::vector<ResourceRecord>& records = ProgramResources().records;
    if (records.empty())
        return nullptr;
    auto offset = reinterpret_cast<std::uintptr_t>(resource) -
                  reinterpret_cast<std::uintptr_t>(records.data());
    if (offset % sizeof(ResourceRecord) != 0 || offset / sizeof(ResourceRecord) >= records.size())
        return nullptr;
    return &records[offset / sizeof(ResourceRecord)];
}

} // namespace

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!IsProgramModule(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const ModuleResources& program = ProgramResources();
    if (!program.present) {
        SetLastError(handheld::resources::kErrorResourceDataNotFound);
        return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    const ResourceRecord* record =
        handheld::resources::FindResourceRecord(program.records, name, type, error);
    if (record == nullptr) {
        SetLastError(error);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<ResourceRecord*>(record));
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
    const ResourceRecord* record = ProgramRecord(module, resource);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<std::uint8_t*>(record->data);
}

LPVOID WINAPI LockResource(HGLOBAL resourceData) {
    return resourceData;
}

DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
    const ResourceRecord* record = ProgramRecord(module, resource);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return record->size;
}
