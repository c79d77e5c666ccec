// Hand-built .res files, their records written as the resource compiler
// lays them out, on the tests' byte builder.
#pragma once

#include "testing/byte_builder.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace handheld::resources {

using handheld::testing::ByteBuilder;

// One record of a .res file: type and name as an ordinal or a string.
struct ResEntry {
    std::variant<std::uint16_t, std::wstring> type;
    std::variant<std::uint16_t, std::wstring> name;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

inline ByteBuilder& AppendResRecord(ByteBuilder& out, const ResEntry& entry) {
    std::size_t start = out.Size();
    out.Dword(static_cast<std::uint32_t>(entry.data.size())).Dword(0);
    for (const auto* id : {&entry.type, &entry.name}) {
        if (const auto* ordinal = std::get_if<std::uint16_t>(id))
            out.Ordinal(*ordinal);
        else
            out.String(std::get<std::wstring>(*id));
    }
    out.AlignToDword().Dword(0).Word(0x1030).Word(entry.language).Dword(0).Dword(0);
    out.PatchDword(start + 4, static_cast<std::uint32_t>(out.Size() - start));
    return out.Append(entry.data).AlignToDword();
}

// A whole .res file: the empty first record, then `records`.
inline ByteBuilder ResFile(const std::vector<ResEntry>& records) {
    ByteBuilder out;
    AppendResRecord(out, ResEntry{std::uint16_t{0}, std::uint16_t{0}, 0, {}});
    for (const ResEntry& record : records)
        AppendResRecord(out, record);
    return out;
}

} // namespace handheld::resources
