// The programs a comparison session may run: the equaliser, and the dialog
// probe (tools/dialog-probe), which takes the dialog manager's ways the
// equaliser never takes. Both sides start the session's program by its name
// and look for its dialog by its title. Portable C++17: the harness on Linux
// and the driver on Windows share it.
#pragma once

#include <string_view>

namespace handheld::comparison {

struct ComparedProgram {
    const char* name;  // as a session line names it: "session DEVICE NAME"
    const char* title; // its dialog's
    // Whether a start waits for its power watcher to listen, besides its
    // dialog being shown.
    bool watchesPower;
    // Whether its dialog has a soft-key bar, which it destroys as it ends;
    // a dialog without one is only hidden by EndDialog until it is gone.
    bool softKeyBar;
};

inline constexpr ComparedProgram kEqualiserProgram = {"equaliser", "Zelto Equaliser", true, true};
inline constexpr ComparedProgram kProbeProgram = {"probe", "Dialog Probe", false, false};

// The program of that name; nothing for another name.
inline const ComparedProgram* ProgramNamed(std::string_view name) {
    for (const ComparedProgram* program : {&kEqualiserProgram, &kProbeProgram})
        if (name == program->name)
            return program;
    return nullptr;
}

} // namespace handheld::comparison
