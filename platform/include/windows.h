/*
 * windows.h: the subset of the Windows CE core API that the equaliser calls,
 * with the platform's names, values and signatures. On the device the SDK's
 * own headers take this file's place; on Linux the handheld in
 * platform/linux implements what is declared here.
 *
 * This header is included by target code, so it must stay valid C++03.
 */
#ifndef HANDHELD_WINDOWS_H
#define HANDHELD_WINDOWS_H

/* What the platform's windows.h brings of the C runtime, which programs
 * written for it use without including it themselves: NULL and size_t,
 * malloc, the memory and the string functions. */
#include <stddef.h> /* IWYU pragma: export */
#include <stdlib.h> /* IWYU pragma: export */
#include <string.h> /* IWYU pragma: export */

/* The platform's functions have C linkage, as its libraries export them. */
#ifdef __cplusplus
extern "C" {
#endif

/* The calling convention of the platform's calls and of the callbacks it
   makes. On 32-bit x86 Windows that is __stdcall, which decorates a call's
   name with its arguments' size; the ARM device and the handheld on Linux
   have one convention only. */
#if defined(_WIN32) && defined(__i386__)
#define WINAPI __stdcall
/* A callback must carry this mark as well as the calls: under __stdcall the called function
   removes its own arguments from the stack, so a procedure built with another convention would
   leave the stack wrong on return. */
#define CALLBACK __stdcall
#define APIENTRY __stdcall
#else
#define WINAPI
#define CALLBACK
#define APIENTRY
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* ---- Basic types (32-bit integers as on the device, pointers native) ---- */

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
/* Built on int rather than long because long is 64 bits on 64-bit Linux. As a long, DWORD would
   change the size and field offsets of the structures declared with it, such as DLGTEMPLATE. */
typedef unsigned int DWORD;
typedef int LONG;
typedef unsigned int ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
/* The width follows the compiler: 2 bytes on the device, 4 on Linux. Sizes in bytes must therefore
   come from sizeof, not from a fixed factor: L"On" with its null takes 6 bytes on the device and
   12 on Linux. */
typedef wchar_t WCHAR;
typedef void VOID;

/* On Linux and on the 32-bit device long is as wide as a pointer, which lets LPARAM and LRESULT
   carry a pointer without losing bits. */
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
typedef unsigned long UINT_PTR;
typedef long INT_PTR;
typedef ULONG_PTR DWORD_PTR;

typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef const BYTE* LPCBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef void* LPVOID;
typedef void* PVOID;
typedef const void* LPCVOID;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;

/* Gives a handle kind its own struct, so the compiler rejects an HMENU passed where an HWND is
   expected, which plain void* would let through. The member is there because C does not allow an
   empty struct; code handles the pointer and has no use for what it points to. */
#define DECLARE_HANDLE(name)                                                                       \
    struct name##__ {                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    typedef struct name##__* name

DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HRSRC);
/* The same type as HINSTANCE, so the instance given to WinMain can be passed as the module of the
   resource calls without a cast. */
typedef HINSTANCE HMODULE;
typedef HANDLE HGLOBAL;
typedef HKEY* PHKEY;

#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))
/* The high half becomes a DWORD before the shift, so that a set top bit is not shifted into the
   sign of an int. The result is signed: MAKELONG(0, 0x8000) is negative and sign-extends when
   widened to a 64-bit LPARAM, yet HIWORD of that still gives 0x8000 because it masks after
   shifting. */
#define MAKELONG(low, high) ((LONG)(((WORD)(low)) | ((DWORD)((WORD)(high))) << 16))
/* The result is unsigned. A coordinate of -1 packed into a message parameter comes back as 65535,
   and needs a cast to short to be negative again. */
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w)&0xFF))
#define HIBYTE(w) ((BYTE)(((DWORD_PTR)(w) >> 8) & 0xFF))

/* Going through LONG_PTR fills the full pointer width with ones. The value is not null, so a plain
   null test takes it for a good handle. */
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

/* Its size follows the pointer width: 20 bytes with 32-bit pointers, 32 with 64-bit ones. */
typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

/* ---- Error codes ---- */

#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_READY 21L
#define ERROR_GEN_FAILURE 31L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_DEV_NOT_EXIST 55L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_PIPE_NOT_CONNECTED 233L
#define ERROR_MORE_DATA 234L
#define ERROR_NOT_OWNER 288L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_IO_DEVICE 1117L
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_TIMEOUT 1460L
#define ERROR_DEVICE_REMOVED 1617L

/* The value belongs to the calling thread and later calls may overwrite it, so read it straight
   after the call that failed, before any clean-up such as CloseHandle. */
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD error);

/* ---- Handles, device files and device I/O ---- */

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_NORMAL 0x00000080

/* Failure is reported as INVALID_HANDLE_VALUE, unlike CreateEventW, CreateMutexW and CreateThread,
   which return NULL. */
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                            LPOVERLAPPED overlapped);
BOOL WINAPI CloseHandle(HANDLE object);

/* ---- Synchronisation ---- */

#define INFINITE 0xFFFFFFFFUL
/* When waiting for any of several handles, the result less this base is the index of the handle
   that ended the wait: 2 means handles[2]. With at most 64 handles the indexes run from 0 to 63,
   clear of WAIT_ABANDONED at 128 and WAIT_TIMEOUT at 258. */
#define WAIT_OBJECT_0 0x00000000UL
#define WAIT_ABANDONED 0x00000080UL
#define WAIT_TIMEOUT 0x00000102UL
/* Has the same bits as INFINITE; one is a result and the other a timeout, so the two never meet in
   one place. */
#define WAIT_FAILED 0xFFFFFFFFUL
#define MAXIMUM_WAIT_OBJECTS 64

/* EventModify functions. */
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

/* With manualReset FALSE, a satisfied wait resets the event and lets one waiting thread through;
   with TRUE it stays set until ResetEvent. */
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES eventAttributes, BOOL manualReset,
                           BOOL initialState, LPCWSTR name);
BOOL WINAPI EventModify(HANDLE event, DWORD function);
/* The three event calls are thin wrappers that differ in the function code they pass, so
   EventModify is the single entry point behind them. */
inline BOOL SetEvent(HANDLE event) {
    return EventModify(event, EVENT_SET);
}
inline BOOL ResetEvent(HANDLE event) {
    return EventModify(event, EVENT_RESET);
}
/* A pulse is not remembered: a thread that starts waiting just after it goes on waiting. Use
   SetEvent where the signal must not be missed. */
inline BOOL PulseEvent(HANDLE event) {
    return EventModify(event, EVENT_PULSE);
}

/* A named mutex is one for every process of the device that names it. */
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES mutexAttributes, BOOL initialOwner, LPCWSTR name);
/* Must be called by the thread that owns the mutex, once for each wait that acquired it. */
BOOL WINAPI ReleaseMutex(HANDLE mutex);

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds);

/* Holds a single pointer to state kept elsewhere, so a section must be initialised before its
   first use, deleted after its last, and shared by address: a copied struct is not a second lock. */
typedef struct _CRITICAL_SECTION {
    void* Implementation; /* owned by the handheld's kernel */
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);

/* Returns the value after the change, whereas InterlockedExchangeAdd returns the one before it: on
   a counter at 5, this returns 6 and InterlockedExchangeAdd with 1 returns 5. */
LONG WINAPI InterlockedIncrement(LONG volatile* addend);
LONG WINAPI InterlockedDecrement(LONG volatile* addend);
LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value);
LONG WINAPI InterlockedExchangeAdd(LONG volatile* addend, LONG value);
/* The new value comes before the expected one, and both are LONGs, so swapping them compiles. The
   return is what the target held before; the store took place exactly when that equals comparand. */
LONG WINAPI InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand);
/* Pointers need their own pair of calls because LONG stays at 32 bits and would cut a 64-bit
   pointer in half. */
PVOID WINAPI InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange,
                                               PVOID comparand);

/* ---- Threads ---- */

#define STILL_ACTIVE 0x00000103UL
#define CREATE_SUSPENDED 0x00000004

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES threadAttributes, DWORD stackSize,
                           LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId);
/* A running thread reports STILL_ACTIVE, which is 259, so a thread function that returns 259
   cannot be told from one still running. Wait on the handle to learn whether it has ended. */
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD WINAPI GetCurrentThreadId(void);
void WINAPI Sleep(DWORD milliseconds);

/* Milliseconds since the device started; it wraps after 49.7 days. */
DWORD WINAPI GetTickCount(void);

/* ---- Processes ---- */

/* The program's entry function, called by the platform's start-up code. */
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine,
                   int showCommand);

/* ---- Resources ---- */

#define MAKEINTRESOURCEW(id) ((LPWSTR)(ULONG_PTR)(WORD)(id))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
/* Tells a number packed into a pointer from a real string: 5 shifted right by 16 is 0, while an
   address of 0x10000 or above leaves something. NULL also passes as a number, and a value that
   passes must not be dereferenced. */
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

/* On the device a loaded resource is its data in the module's image;
   LockResource returns the same pointer. */
HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL resourceData);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

/* ---- Registry ---- */

typedef DWORD REGSAM;

/* The roots are fixed numbers dressed as handles, usable as the key argument without opening
   anything. They are not addresses and must not be followed. */
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000UL)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001UL)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002UL)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003UL)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
/* Another name for REG_DWORD with the same value, so a switch cannot have a case for both. */
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

/* The registry calls return the error code itself, not a BOOL: 0 is success, so a bare truth test
   on the result is true on failure. */
LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                            DWORD options, REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                            LPDWORD disposition);
/* dataSize goes in as the room in the buffer and comes out as the size of the value, both in
   bytes. It must be set again before each call that reuses the variable. */
LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize);
LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                           const BYTE* data, DWORD dataSize);
LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);
LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG WINAPI RegFlushKey(HKEY key);
LONG WINAPI RegCloseKey(HKEY key);

/* ---- Windows ---- */

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
/* Two bits, equal to WS_BORDER | WS_DLGFRAME. A test for a caption must compare the masked style
   with WS_CAPTION, since a window with a border alone also gives a nonzero result. */
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

/* Dialog templates, as the resource compiler lays them out. */
#pragma pack(push, 2)
typedef struct {
    /* Packing to 2 bytes makes this header 18 bytes, where default alignment would pad it to 20.
       Code that steps past it by sizeof relies on that to land on the data that follows. */
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE;
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    /* Lies at offset 16 and ends the record at 18 bytes, again without tail padding. */
    WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;

/* When set, the template carries a font size and face name after the title. A reader that ignores
   the bit would take them for the first control. */
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L

/* For a child window the menu argument carries the control's id, cast to HMENU; GetDlgItem later
   finds the control by it. */
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);
HWND WINAPI GetDlgItem(HWND dialog, int controlId);
int WINAPI GetDlgCtrlID(HWND window);

/* ---- Messages, dialogs and controls ---- */

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

/* The right and bottom edges lie outside the rectangle: left 10 and right 30 make a width of 20,
   covering columns 10 to 29. */
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
/* Returns a BOOL saying whether the message was handled, not the message's result as a WNDPROC
   does, so the two are not interchangeable. */
typedef BOOL(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_CANCELMODE 0x001F
#define WM_SETFONT 0x0030
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_CAPTURECHANGED 0x0215
/* Numbers from here on mean what the receiving window's class says. DM_GETDEFID and the trackbar's
   TBM_GETPOS are both 0x0400, so sending to the wrong window is not refused but misread. */
#define WM_USER 0x0400
#define DM_GETDEFID (WM_USER + 0)
/* Comes in the high word of the answer to DM_GETDEFID, with the button's id in the low word:
   0x534B0001 when the default is IDOK. */
#define DC_HASDEFID 0x534B

#define MK_LBUTTON 0x0001

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define IDOK 1
#define IDCANCEL 2

/* The button kinds are numbers in the low four bits, not flags. BS_GROUPBOX, 7, contains the bits
   of BS_AUTOCHECKBOX, 3, so mask with 0xF and compare for equality. */
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0

#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L

#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_F1 0x70
#define VK_F2 0x71

#define MB_OK 0x00000000L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Returns before the message is handled, so a pointer in lParam must outlive the caller's frame.
   SendMessageW waits for the result and can be given the address of a local. */
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
/* Despite the BOOL type there are three outcomes: positive for a message, 0 for WM_QUIT and -1 for
   an error. A loop that tests for nonzero keeps going on an error. */
BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI TranslateMessage(const MSG* message);
LRESULT WINAPI DispatchMessageW(const MSG* message);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* Does not return until the dialog ends, and then returns the value given to EndDialog. initParam
   reaches the procedure as the lParam of WM_INITDIALOG. */
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                       HWND owner, DLGPROC dialogProc, LPARAM initParam);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
/* A nonzero return means the message has been dealt with; passing it on to TranslateMessage and
   DispatchMessageW would process it twice. */
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG message);
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int controlId, UINT message, WPARAM wParam,
                                   LPARAM lParam);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI SetForegroundWindow(HWND window);
HWND WINAPI GetForegroundWindow(void);
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
/* maxCount is in characters and includes the terminating null, so pass the array's length, not its
   sizeof. */
int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount);
HWND WINAPI GetParent(HWND window);
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus(void);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);

HWND WINAPI SetCapture(HWND window);
BOOL WINAPI ReleaseCapture(void);
HWND WINAPI GetCapture(void);

typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
/* With a NULL window the id argument is not used and the timer gets a new one, so keep the return
   value for KillTimer. */
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);

#ifdef __cplusplus
}
#endif

#endif /* HANDHELD_WINDOWS_H */
