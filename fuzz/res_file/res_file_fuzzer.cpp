// The .res reader on any bytes, and the dialog template reader on every
// dialog it finds there, as the dialog manager would read them: every record
// must lie inside the bytes it was read from.
#include "resources/dialog_template.h"
#include "resources/res_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace handheld::resources;

namespace {
constexpr WORD kDialogType = 5; // RT_DIALOG
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<ResourceRecord> records;
    std::string error;
    if (!ParseResFile(data, size, records, error))
        return 0;
    for (const ResourceRecord& record : records) {
        if (record.data < data || record.size > size ||
            static_cast<std::size_t>(record.data - data) > size - record.size) {
            std::fprintf(stderr, "a record's data lies outside the file\n");
            std::abort();
        }
        if (record.type.isOrdinal && record.type.ordinal == kDialogType) {
            DialogTemplate dialog;
            ParseDialogTemplate(record.data, record.size, dialog, error);
        }
    }
    return 0;
}
