/*
 * Turns the .res bytes linked into the executable into a table of records, and searches record
 * lists by type and name. ProgramResources parses on its first call, through ReadProgramResources,
 * and later calls share that one table; ProgramResourceBytesFrom walks it too. FindResourceRecord
 * instead gets its list from the caller, so it also works on other parsed files. Records point
 * into the bytes they were parsed from, so those bytes must outlive them.
 */
#include "resources/resource_table.h"

#include <cstdint>
#include <cwctype>
#include <optional>

// The program's .res, when the executable links the program_resources
// library. Weak, so that an executable without resources (a test, a tool)
// links as well and simply finds none.
extern "C" {
extern const std::uint8_t handheld_program_resources[] __attribute__((weak));
extern const std::uint32_t handheld_program_resources_size __attribute__((weak));
}

namespace handheld::resources {

namespace {

constexpr WORD kLanguageNeutral = 0x0000;
constexpr WORD kLanguageEnglishUs = 0x0409;

wchar_t FoldCase(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
}

bool SameText(const std::wstring& stored, LPCWSTR wanted) {
    std::size_t i = 0;
    for (; wanted[i] != 0; ++i) {
        // The length test comes first, so `stored` is not read past its end: "LOGOS" against a
        // stored "LOGO" stops at i = 4.
        if (i == stored.size() || FoldCase(stored[i]) != FoldCase(wanted[i]))
            return false;
    }
    // A shorter `wanted` fails here: "LOG" leaves i at 3, not 4.
    return i == stored.size();
}

// "#123" stands for the ordinal 123.
std::optional<WORD> OrdinalInString(LPCWSTR text) {
    if (text[0] != L'#' || text[1] == 0)
        return std::nullopt;
    unsigned long value = 0;
    for (LPCWSTR c = text + 1; *c != 0; ++c) {
        if (*c < L'0' || *c > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(*c - L'0');
        // Tested after each digit, so `value` cannot overflow however long the string is. "#65535"
        // is an ordinal; "#65536" is compared as plain text.
        if (value > 0xFFFF)
            return std::nullopt;
    }
    return static_cast<WORD>(value);
}

bool Matches(const ResourceId& id, LPCWSTR wanted) {
    // This must come first: an ordinal travels in the pointer itself, and OrdinalInString would
    // read it as an address.
    if (IS_INTRESOURCE(wanted))
        return id.isOrdinal && id.ordinal == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
    if (std::optional<WORD> ordinal = OrdinalInString(wanted))
        return id.isOrdinal && id.ordinal == *ordinal;
    return !id.isOrdinal && SameText(id.name, wanted);
}

ModuleResources ReadProgramResources() {
    ModuleResources program;
    // An undefined weak symbol has a null address, so both addresses are tested before the size is
    // read.
    if (handheld_program_resources == nullptr || &handheld_program_resources_size == nullptr)
        return program;
    std::string error;
    program.present = ParseResFile(handheld_program_resources, handheld_program_resources_size,
                                   program.records, error);
    // After a failed parse the list is unspecified, and ProgramResourceBytesFrom walks it without
    // looking at `present`.
    if (!program.present)
        program.records.clear();
    return program;
}

} // namespace

const ResourceRecord* FindResourceRecord(const std::vector<ResourceRecord>& records, LPCWSTR name,
                                         LPCWSTR type, DWORD& error) {
    bool typeSeen = false;
    const ResourceRecord* first = nullptr;
    const ResourceRecord* englishUs = nullptr;
    for (const ResourceRecord& record : records) {
        if (!Matches(record.type, type))
            continue;
        typeSeen = true;
        if (!Matches(record.name, name))
            continue;
        // Nothing outranks neutral, so the search ends here; the other two choices have to wait
        // for the end of the list.
        if (record.language == kLanguageNeutral)
            return &record;
        if (record.language == kLanguageEnglishUs && englishUs == nullptr)
            englishUs = &record;
        if (first == nullptr)
            first = &record;
    }
    if (englishUs != nullptr)
        return englishUs;
    // `error` is written only on failure; after a success it keeps the caller's value.
    if (first == nullptr)
        error = typeSeen ? kErrorResourceNameNotFound : kErrorResourceTypeNotFound;
    return first;
}

const ModuleResources& ProgramResources() {
    static const ModuleResources program = ReadProgramResources();
    return program;
}

std::size_t ProgramResourceBytesFrom(const void* data) {
    auto address = reinterpret_cast<std::uintptr_t>(data);
    for (const ResourceRecord& record : ProgramResources().records) {
        auto start = reinterpret_cast<std::uintptr_t>(record.data);
        // The end is exclusive, so an empty resource holds no address. Four bytes into a 10-byte
        // resource the result is 6.
        if (address >= start && address < start + record.size)
            return start + record.size - address;
    }
    return 0;
}

} // namespace handheld::resources
