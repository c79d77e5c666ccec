// Finding a resource by type and name, as FindResourceW does, in a list of
// .res records, and the program's own list: the .res that the executable
// carries (see ui/resources, whose program_resources library defines the
// symbols handheld_program_resources and handheld_program_resources_size).
#pragma once

#include "resources/res_file.h"

#include <cstddef>
#include <vector>

namespace handheld::resources {

// What FindResourceW leaves in GetLastError when it finds nothing.
constexpr DWORD kErrorResourceDataNotFound = 1812; // the module carries no resources
constexpr DWORD kErrorResourceTypeNotFound = 1813;
constexpr DWORD kErrorResourceNameNotFound = 1814;

// The record of `type` and `name`, each given as MAKEINTRESOURCEW(id), as a
// string compared without regard to case, or as "#id" (decimal). When the
// resource exists in several languages: the neutral one, else English (United
// States), else the first in the file. nullptr when there is none, with
// `error` set to kErrorResourceTypeNotFound (no resource of that type) or
// kErrorResourceNameNotFound.
const ResourceRecord* FindResourceRecord(const std::vector<ResourceRecord>& records, LPCWSTR name,
                                         LPCWSTR type, DWORD& error);

struct ModuleResources {
    bool present = false; // false when the executable carries no readable .res
    std::vector<ResourceRecord> records;
};

// Read once, on first use; the records point into the executable's image.
const ModuleResources& ProgramResources();

// The bytes from `data` to the end of the program's resource that holds it
// (so that a template given only by its pointer can be read safely), or 0
// when no resource of the program holds `data`.
std::size_t ProgramResourceBytesFrom(const void* data);

} // namespace handheld::resources
