/*
 * msgqueue.h: the kernel's point-to-point message queues, with the
 * platform's names, values and signatures. On the device the SDK's own
 * header takes this file's place; on Linux the handheld's kernel implements
 * what is declared here.
 *
 * This header is included by target code, so it must stay valid C++03.
 */
#ifndef HANDHELD_MSGQUEUE_H
#define HANDHELD_MSGQUEUE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* MSGQUEUEOPTIONS.dwFlags */
#define MSGQUEUE_NOPRECOMMIT 0x00000001  /* message buffers taken as needed */
#define MSGQUEUE_ALLOW_BROKEN 0x00000002 /* reads and writes need no other end */

/* The message flags of WriteMsgQueue and ReadMsgQueue. */
#define MSGQUEUE_MSGALERT 0x00000001

/* 20 bytes on the device and on the host: five 32-bit words. */
typedef struct MSGQUEUEOPTIONS_OS {
    DWORD dwSize; /* sizeof(MSGQUEUEOPTIONS) */
    DWORD dwFlags;
    DWORD dwMaxMessages; /* 0: no limit */
    DWORD cbMaxMessage;  /* the largest message in bytes; above 0 */
    BOOL bReadAccess;    /* TRUE: the read end, FALSE: the write end */
} MSGQUEUEOPTIONS, *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;

typedef struct MSGQUEUEINFO {
    DWORD dwSize; /* at least sizeof(MSGQUEUEINFO) */
    DWORD dwFlags;
    DWORD dwMaxMessages;
    DWORD cbMaxMessage;
    DWORD dwCurrentMessages;
    DWORD dwMaxQueueMessages; /* the most messages it has ever held at once */
    WORD wNumReaders;
    WORD wNumWriters;
} MSGQUEUEINFO, *LPMSGQUEUEINFO, *PMSGQUEUEINFO;

HANDLE WINAPI CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options);
BOOL WINAPI ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                         DWORD milliseconds, DWORD* messageFlags);
BOOL WINAPI WriteMsgQueue(HANDLE queue, LPVOID buffer, DWORD dataSize, DWORD milliseconds,
                          DWORD messageFlags);
BOOL WINAPI GetMsgQueueInfo(HANDLE queue, LPMSGQUEUEINFO info);
BOOL WINAPI CloseMsgQueue(HANDLE queue);

#ifdef __cplusplus
}
#endif

#endif /* HANDHELD_MSGQUEUE_H */
