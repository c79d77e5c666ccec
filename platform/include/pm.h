/*
 * pm.h: the power manager's notifications, with the platform's names, values
 * and signatures. On the device the SDK's own header takes this file's
 * place; on Linux the handheld's power manager implements what is declared
 * here.
 *
 * This header is included by target code, so it must stay valid C++03.
 */
#ifndef HANDHELD_PM_H
#define HANDHELD_PM_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of broadcast (POWER_BROADCAST.Message); the notification mask of
   RequestPowerNotifications is an OR of them. */
#define PBT_TRANSITION 0x00000001        /* the system power state changes */
#define PBT_RESUME 0x00000002            /* the system resumes */
#define PBT_POWERSTATUSCHANGE 0x00000004 /* the supply switched between AC and battery */
#define PBT_POWERINFOCHANGE 0x00000100   /* a battery status field changed */

#define POWER_NOTIFY_ALL 0xFFFFFFFF

/* System power state flags (POWER_BROADCAST.Flags). */
#define POWER_STATE_ON 0x00010000
#define POWER_STATE_OFF 0x00020000
#define POWER_STATE_CRITICAL 0x00040000
#define POWER_STATE_BOOT 0x00080000
#define POWER_STATE_IDLE 0x00100000
#define POWER_STATE_SUSPEND 0x00200000
#define POWER_STATE_RESET 0x00800000

/* One notification as it arrives in the queue: kind, flags, the byte count
   of the state name (its terminating null not counted), then the name and
   its null. The record has a variable length: the name runs on past the one
   declared character. The layout is native: WCHAR is 2 bytes on the device
   and 4 on the host, so the name takes twice the bytes here; the three
   words before it lie at offsets 0, 4 and 8 on both. */
typedef struct _POWER_BROADCAST {
    DWORD Message;
    DWORD Flags;
    DWORD Length;
    WCHAR SystemPowerState[1];
} POWER_BROADCAST, *PPOWER_BROADCAST;

/* Sends the broadcasts whose kind is in `flags` to `queue`, a message queue
   of the caller; returns the registration, or NULL. */
HANDLE WINAPI RequestPowerNotifications(HANDLE queue, DWORD flags);
/* Ends a registration; ERROR_SUCCESS or an error code. */
DWORD WINAPI StopPowerNotifications(HANDLE notifications);

#ifdef __cplusplus
}
#endif

#endif /* HANDHELD_PM_H */
