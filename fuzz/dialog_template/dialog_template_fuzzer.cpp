// The dialog template reader on any bytes, as CreateDialog and DialogBox
// hand it a template that a program built for itself. A template read whole
// has the controls its header counts, each with a class.
#include "resources/dialog_template.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace handheld::resources;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DialogTemplate dialog;
    std::string error;
    if (!ParseDialogTemplate(data, size, dialog, error))
        return 0;
    for (const DialogItemTemplate& item : dialog.items) {
        if (item.className.empty()) {
            std::fprintf(stderr, "a control was read without a class\n");
            std::abort();
        }
    }
    return 0;
}
