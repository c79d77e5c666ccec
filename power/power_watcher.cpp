#include "power/power_watcher.h"

#include <msgqueue.h>
#include <pm.h>

#include "app/app_state.h"
#include "equaliser/equaliser.h"

/* The largest power broadcast the device sends, its record and the name of
   the power state. */
#define POWER_MESSAGE_BYTES 536

static BOOL SaysSystemIsOn(const BYTE* message) {
    DWORD flags;
    /* Only the flags word is looked at: a transition and a resume that both
       report the on state each re-apply the equaliser. */
    memcpy(&flags, message + 4, sizeof(flags));
    return (flags & POWER_STATE_ON) != 0;
}

/* Handles every notification queued, then returns to the wait. */
static void DrainNotifications(HANDLE queue, BYTE* message) {
    DWORD bytesRead;
    DWORD messageFlags;
    while (ReadMsgQueue(queue, message, POWER_MESSAGE_BYTES, &bytesRead, 0, &messageFlags)) {
        /* The dialog window is null once the dialog is destroyed, and the
           platform never gives a destroyed window's handle to another, so
           the slider calls then have no effect. */
        if (SaysSystemIsOn(message) && ReadSetting(&AppState.Settings.Enabled))
            ApplyEqualiser(ReadDialogWindow());
    }
}

DWORD WINAPI PowerWatcherThread(LPVOID) {
    MSGQUEUEOPTIONS options;
    HANDLE queue;
    HANDLE notifications;
    HANDLE waitSet[2];
    BYTE* message;

    memset(&options, 0, sizeof(options));
    options.dwSize = sizeof(options);
    options.dwFlags = MSGQUEUE_NOPRECOMMIT;
    options.dwMaxMessages = 2;
    options.cbMaxMessage = POWER_MESSAGE_BYTES;
    options.bReadAccess = TRUE;
    queue = CreateMsgQueue(NULL, &options);
    if (!queue)
        return 0;
    notifications = RequestPowerNotifications(queue, PBT_TRANSITION | PBT_RESUME);
    if (!notifications) {
        CloseMsgQueue(queue);
        return 0;
    }
    message = (BYTE*)malloc(POWER_MESSAGE_BYTES);
    if (!message) {
        StopPowerNotifications(notifications);
        CloseMsgQueue(queue);
        return 0;
    }

    /* The queue first: when a notification and the stop come together, the
       notifications are handled before the stop is seen. */
    waitSet[0] = queue;
    waitSet[1] = AppState.StopEvent;
    while (WaitForMultipleObjects(2, waitSet, FALSE, INFINITE) == WAIT_OBJECT_0)
        DrainNotifications(queue, message);

    free(message);
    StopPowerNotifications(notifications);
    CloseMsgQueue(queue);
    return 1;
}
