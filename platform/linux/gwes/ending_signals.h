// The signals that ask a process to end (TERM, HUP, INT) are taken as the
// user closing the program's screen: the front window gets Escape
// (QueueClose) and the program ends as it ends on its own, saving what it
// saves. It is given 5 seconds, as the program gives its own watcher; a
// second request, or no end in that time, ends it at once: the sudden-end
// hooks run (base/sudden_end.h) and the process ends by the signal, so that
// its parent sees why. A second request is any such signal after the first,
// except the first one again within half a second: that is a second sender
// of the same request, as a closed terminal's two hangups are.
#pragma once

namespace handheld::gwes {

// Takes the signals, once; called when the process creates its first
// top-level window, before the display starts (whose terminal library then
// leaves them alone). A thread of gwes's own waits for them; the calling
// thread, and every thread it starts from then on, keeps them blocked (as
// would a process it started: programs here start none). A signal the
// process was started to ignore (under nohup, or a background job's INT)
// stays ignored, and one the process handles itself stays its own.
void EnsureEndingSignalsClose();

} // namespace handheld::gwes
