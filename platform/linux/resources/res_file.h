// The compiled resource file (.res) that the resource compiler writes and the
// program carries: a sequence of records, each a header and the resource's
// data, each starting on a 4-byte boundary. A header is
//   DWORD DataSize, DWORD HeaderSize,
//   TYPE and NAME (each 0xFFFF then a 16-bit ordinal, or a NUL-terminated
//   UTF-16LE string), padding to 4 bytes,
//   DWORD DataVersion, WORD MemoryFlags, WORD LanguageId,
//   DWORD Version, DWORD Characteristics;
// the data starts HeaderSize bytes after the record's start. The first record
// is the empty one (no data, a 32-byte header with type and name ordinal 0)
// that marks a 32-bit resource file; it is not one of the resources.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace handheld::resources {

// A resource's type or name: an ordinal or a string. The resource compiler
// stores string names in upper case.
struct ResourceId {
    bool isOrdinal = true;
    WORD ordinal = 0;
    std::wstring name;
};

struct ResourceRecord {
    ResourceId type;
    ResourceId name;
    WORD memoryFlags = 0;
    WORD language = 0;
    const std::uint8_t* data = nullptr; // inside the parsed bytes
    DWORD size = 0;
};

// Lists the resources in the `size` bytes at `bytes`, in file order. False
// with a one-line reason ("record 3: data runs past the end") when the bytes
// are not such a file or end inside a record; `out` is then unspecified. The
// last record's padding may be missing.
bool ParseResFile(const std::uint8_t* bytes, std::size_t size, std::vector<ResourceRecord>& out,
                  std::string& error);

} // namespace handheld::resources
