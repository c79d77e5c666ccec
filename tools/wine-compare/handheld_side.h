// The handheld's side of a comparison session: the session's program
// (compared_program.h), the equaliser or the dialog probe, on a device
// directory of its own, driven and looked at with the `handheld` command as
// a user would, and recorded after each step as the Wine driver records its
// side (tools/wine-driver/session_record.h); what the dialog's procedure is
// told, and the calls that name the panel or its message box, through the
// message spy.
//
// Each `handheld` command returns once the program has handled what it
// caused. The power watcher works after a broadcast is queued, so after a
// power step every thread of the panel's process must sleep, and the trace
// stay as it is, for a few looks in a row; an end under way (the dialog
// gone) is waited for, a start until the dialog is shown and the watcher
// listens (the equaliser's), or the "Error" box is shown, which is then
// dismissed.
#pragma once

#include "child_process.h"

#include "tools/handheld/spy_listener.h"
#include "tools/wine-driver/compared_program.h"
#include "tools/wine-driver/session_record.h"
#include "tools/wine-driver/session_step.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace handheld::wine_compare {

class HandheldSide {
  public:
    // The `handheld` command, the equaliser, the dialog probe, and the
    // program that makes a decoy window (decoy_window.cpp).
    HandheldSide(std::filesystem::path handheld, std::filesystem::path equaliser,
                 std::filesystem::path probe, std::filesystem::path decoy);

    // A fresh device in `directory`, which is made anew, for a session of
    // `program`.
    void BeginSession(const std::filesystem::path& directory,
                      const comparison::ComparedProgram& program);
    comparison::Record RunStep(const comparison::Step& step);

  private:
    using Record = comparison::Record;
    using Step = comparison::Step;

    Finished Handheld(const std::vector<std::string>& arguments);
    // `handheld ARGUMENTS`: refused when it exits with another code than 0.
    bool Command(const std::vector<std::string>& arguments, Record& record);
    void Start(Record& record);
    void SecondStart(Record& record);
    void WriteRegistry(const comparison::RegistryKey& key, Record& record);
    // The panel's top-level window titled `title`: "shown", "hidden" or "".
    std::string WindowState(const std::string& title);
    void Send(const Step& step, Record& record);
    void Decoy(Record& record);
    void NoteEnd(Record& record);
    void Fill(Record& record);

    std::filesystem::path handheld_, equaliser_, probe_, decoy_, directory_;
    // The session's program, its build, its dialog's title.
    const comparison::ComparedProgram* compared_ = &comparison::kEqualiserProgram;
    std::filesystem::path program_;
    std::string title_;
    Environment environment_;
    std::unique_ptr<Background> panel_, decoyWindow_;
    // The spies of the dialog's title and of the message box's, in this
    // order, listening from the session's start
    // (tools/handheld/spy_listener.h).
    std::vector<std::unique_ptr<tool::SpyListener>> spies_;
};

} // namespace handheld::wine_compare
