/*
 * Splits a 32-bit resource file into records that point at their data instead of copying it. Each
 * pass of the loop reads one header, checks its stated sizes against the bytes left, then steps
 * over the data and padding to the next record. The first record must be the empty marker and is
 * not handed to the caller.
 */
#include "resources/res_file.h"

#include "resources/byte_reader.h"

namespace handheld::resources {

namespace {

constexpr WORD kOrdinalMarker = 0xFFFF;
constexpr DWORD kEmptyHeaderSize = 32;

bool ReadId(ByteReader& in, ResourceId& id) {
    std::size_t start = in.Position();
    WORD first;
    if (!in.Word(first))
        return false;
    id = ResourceId();
    if (first == kOrdinalMarker)
        return in.Word(id.ordinal);
    in.Seek(start);
    id.isOrdinal = false;
    return in.String(id.name);
}

bool Fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

// The marker's 32 bytes are two sizes (8), two ordinals of 4 bytes each (8) and the fixed fields
// after them (16).
bool IsEmptyMarker(const ResourceRecord& record, DWORD headerSize) {
    return headerSize == kEmptyHeaderSize && record.size == 0 && record.type.isOrdinal &&
           record.type.ordinal == 0 && record.name.isOrdinal && record.name.ordinal == 0;
}

} // namespace

bool ParseResFile(const std::uint8_t* bytes, std::size_t size, std::vector<ResourceRecord>& out,
                  std::string& error) {
    out.clear();
    if (bytes == nullptr || size == 0)
        return Fail(error, "not a 32-bit resource file: no bytes");
    ByteReader in(bytes, size);
    for (int number = 1; in.Remaining() > 0; ++number) {
        std::string where = "record " + std::to_string(number) + ": ";
        std::size_t start = in.Position();
        ResourceRecord record;
        DWORD headerSize, dataVersion, version, characteristics;
        if (!in.Dword(record.size) || !in.Dword(headerSize))
            return Fail(error, where + "header runs past the end");
        if (!ReadId(in, record.type) || !ReadId(in, record.name))
            return Fail(error, where + "type or name runs past the end");
        // Names vary in length, so padding may precede these fields. With an ordinal type and the
        // name "AB", the name ends 18 bytes into the record and the fields start at 20.
        if (!in.AlignToDword() || !in.Dword(dataVersion) || !in.Word(record.memoryFlags) ||
            !in.Word(record.language) || !in.Dword(version) || !in.Dword(characteristics))
            return Fail(error, where + "header runs past the end");
        // A smaller size would move the seek below back into fields already read. A larger one is
        // accepted and the extra header bytes are skipped.
        if (headerSize < in.Position() - start)
            return Fail(error, where + "header size " + std::to_string(headerSize) +
                                   " is shorter than its fields");
        if (!in.Seek(start + headerSize) || in.Remaining() < record.size)
            return Fail(error, where + "data runs past the end");
        // Points into the caller's buffer, which must outlive the records.
        record.data = bytes + in.Position();
        in.Seek(in.Position() + record.size);
        // If data ends at 69 in a 70-byte file, aligning to 72 fails, so the position moves to 70
        // and the loop ends.
        if (in.Remaining() > 0 && !in.AlignToDword())
            in.Seek(size); // the last record's padding is missing

        // The marker counts as record 1, so the first real resource is record 2 in messages. A
        // file holding just the marker succeeds with no records.
        if (number == 1) {
            if (!IsEmptyMarker(record, headerSize))
                return Fail(error, "not a 32-bit resource file: the empty first record is missing");
            continue;
        }
        out.push_back(record);
    }
    return true;
}

} // namespace handheld::resources
