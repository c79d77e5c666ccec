/*
 * power_watcher.h: the thread that keeps the codec's equaliser in step with
 * the settings across suspend and resume: whenever the power manager says
 * the system is on again while the equaliser is switched on, the whole
 * equaliser is written again. It runs from start-up until StopEvent is
 * signalled, also while the dialog is hidden.
 */
#ifndef POWER_WATCHER_H
#define POWER_WATCHER_H

#include <windows.h>

/* The thread's start routine; the parameter is not used. 0 when it could not
   set itself up, 1 after a normal stop. */
DWORD WINAPI PowerWatcherThread(LPVOID parameter);

#endif /* POWER_WATCHER_H */
