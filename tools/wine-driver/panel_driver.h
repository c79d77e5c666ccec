// The Wine side of a comparison session: the Windows build of the session's
// program (compared_program.h), the equaliser or the dialog probe, on one
// simulated device of the Windows build's layer, driven as `handheld`
// drives the handheld's and recorded after each step (session_record.h).
//
// Input goes where a user's would: a tap is a press and a release posted to
// the control under the stylus, at its middle, a slide a press on the
// trackbar's thumb (where the trackbar says it is), a move and a release, so
// that the controls' own hit-testing decides; a slide with --hold keeps the
// stylus down until the release, which goes to the window that holds the
// capture then, if any; a key is posted to the focused control (the dialog
// when none has the focus), so that the program's own message loop gives it
// to the dialog manager; a soft key is its hardware key sent to the soft-key
// bar. While the stylus is held down, a tap or a slide of another control is
// refused, as on the handheld. Shift is held for shift+tab through the thread's key state,
// which the program's thread shares with the driver's while it is held. As
// on the handheld, the stylus does not reach a hidden window, a hidden or
// disabled control, or a trackbar's position outside its range: those steps
// are refused and change nothing.
//
// Each step returns once the program has handled what it caused: input
// once an input marker behind it has been dispatched on the program's thread
// (platform/windows/input_marker.h), power broadcasts once the program has
// read every one and found its queue empty again, an end once the process
// has ended, a start once the dialog is shown and its power watcher listens.
#pragma once

#include "compared_program.h"
#include "session_record.h"
#include "session_step.h"

#include "platform/windows/device_memory.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace handheld::wine_driver {

class PanelDriver {
  public:
    // The programs' Windows builds: the equaliser's and the dialog probe's.
    PanelDriver(std::wstring equaliser, std::wstring probe);
    ~PanelDriver();
    PanelDriver(const PanelDriver&) = delete;
    PanelDriver& operator=(const PanelDriver&) = delete;

    // A fresh device named `device` for a session of `program`: a program
    // still running from the last session is ended, the chip is at its
    // power-on values with the bus on, powered and sound, the trace empty,
    // the settings' key taken away. False, with the reason in `why`, when
    // the device cannot be had.
    bool BeginSession(const std::wstring& device, const comparison::ComparedProgram& program,
                      std::string& why);

    comparison::Record RunStep(const comparison::Step& step);

    // Milliseconds from the equaliser's start to its dialog shown, as a
    // user waits for it; it is then ended with Exit. Nothing when it runs
    // already or did not open, or the session is the probe's.
    std::optional<double> MeasureStart();

  private:
    using Record = comparison::Record;
    using Step = comparison::Step;

    bool Running() const { return process_ != NULL; }
    HANDLE Launch();
    void Start(Record& record);
    void SecondStart(Record& record);
    void Tap(HWND window, POINT client, Record& record);
    bool Click(const Step& step, Record& record);
    bool Slide(const Step& step, Record& record);
    bool Release(Record& record);
    bool Send(const Step& step, Record& record);
    bool Focus(int id);
    void MakeDecoy();
    void EndDecoy();
    bool PressKey(const std::string& name, Record& record);
    bool SoftKey(bool right, Record& record);
    bool Close(Record& record);
    void Broadcast(DWORD kind, DWORD flags, const wchar_t* state);
    void AwaitBroadcasts(Record& record);
    // Posts a marker behind what was posted and waits for the program's
    // thread to come to it; false when the dialog ended meanwhile.
    bool AwaitInput(Record& record);
    HWND KeyTarget() const;
    void NoteEnd(Record& record);
    void Fill(Record& record);
    void EndProgram();

    std::wstring equaliser_, probe_;
    // The session's program: its Windows build, its dialog's title.
    const comparison::ComparedProgram* compared_ = &comparison::kEqualiserProgram;
    std::wstring program_, title_;
    std::wstring deviceName_;
    std::unique_ptr<desktop::Device> device_;
    HANDLE process_ = NULL;
    DWORD processId_ = 0;
    DWORD mainThread_ = 0;
    HWND dialog_ = NULL;
    HWND bar_ = NULL;
    std::uint32_t marker_ = 0;
    // The stylus held down by a slide with --hold: on which trackbar, where.
    HWND heldOn_ = NULL;
    POINT heldAt_ = {0, 0};
    // The decoy window's thread, which keeps it answering.
    HANDLE decoyThread_ = NULL;
    DWORD decoyThreadId_ = 0;
};

} // namespace handheld::wine_driver
